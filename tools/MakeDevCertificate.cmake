# Makes a throwaway development signing root and a code-signing certificate under it.
# cmake -DOUT=<folder> -DTEAM=<team identifier> -P MakeDevCertificate.cmake
find_program(OPENSSL openssl REQUIRED)
file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/signer.ext "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${error}")
  endif()
endfunction()
run(${OPENSSL} req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 825
    -subj "/CN=Ombrino Development Root" -addext basicConstraints=critical,CA:TRUE
    -addext keyUsage=critical,keyCertSign,cRLSign -keyout ${OUT}/root.key -out ${OUT}/root.pem)
run(${OPENSSL} req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes
    -subj "/CN=Ombrino Development Signing/OU=${TEAM}" -keyout ${OUT}/signer.key -out ${OUT}/signer.csr)
run(${OPENSSL} x509 -req -days 825 -in ${OUT}/signer.csr -CA ${OUT}/root.pem -CAkey ${OUT}/root.key
    -CAcreateserial -extfile ${OUT}/signer.ext -out ${OUT}/signer.pem)
file(CHMOD ${OUT}/root.key ${OUT}/signer.key PERMISSIONS OWNER_READ OWNER_WRITE)
