# Lays out Ombrino.app from the built executable and signs it.
# cmake -DBUNDLE= -DEXECUTABLE= -DINFO_PLIST= -DSIGNER= -DKEY= -DCERTIFICATE= -P MakeBundle.cmake
file(REMOVE_RECURSE ${BUNDLE})
file(MAKE_DIRECTORY ${BUNDLE}/Contents/MacOS)
file(COPY_FILE ${EXECUTABLE} ${BUNDLE}/Contents/MacOS/Kobalune)
file(COPY_FILE ${INFO_PLIST} ${BUNDLE}/Contents/Info.plist)
# Modes are sealed, so they are set here rather than left to the umask.
file(CHMOD ${BUNDLE}/Contents/MacOS/Kobalune PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD ${BUNDLE}/Contents/Info.plist PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND ${SIGNER} --key ${KEY} --certificate ${CERTIFICATE} ${BUNDLE}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "signing ${BUNDLE} failed")
endif()
