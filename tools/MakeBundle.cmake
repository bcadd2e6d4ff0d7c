# Lays out Ombrino.app from the built executables and signs it: EXECUTABLE is the bundle's
# entry; FULL_PROGRAM, which the entry starts, and the MODULES it opens go beside it under
# their own names.
# cmake -DBUNDLE= -DEXECUTABLE= -DFULL_PROGRAM= -DMODULES= -DINFO_PLIST= -DSIGNER= -DKEY= -DCERTIFICATE= -P MakeBundle.cmake
file(REMOVE_RECURSE ${BUNDLE})
file(MAKE_DIRECTORY ${BUNDLE}/Contents/MacOS)
file(COPY_FILE ${EXECUTABLE} ${BUNDLE}/Contents/MacOS/Kobalune)
cmake_path(GET FULL_PROGRAM FILENAME full_program_name)
file(COPY_FILE ${FULL_PROGRAM} ${BUNDLE}/Contents/MacOS/${full_program_name})
set(module_copies "")
foreach(module ${MODULES})
  cmake_path(GET module FILENAME module_name)
  file(COPY_FILE ${module} ${BUNDLE}/Contents/MacOS/${module_name})
  list(APPEND module_copies ${BUNDLE}/Contents/MacOS/${module_name})
endforeach()
file(COPY_FILE ${INFO_PLIST} ${BUNDLE}/Contents/Info.plist)
# Modes are sealed, so they are set here rather than left to the umask.
file(CHMOD ${BUNDLE}/Contents/MacOS/Kobalune ${BUNDLE}/Contents/MacOS/${full_program_name} ${module_copies} PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD ${BUNDLE}/Contents/Info.plist PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND ${SIGNER} --key ${KEY} --certificate ${CERTIFICATE} ${BUNDLE}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "signing ${BUNDLE} failed")
endif()
