# Optional Authenticode signing of the shipped files, right after each is
# linked. Off while CORVANTA_SIGN_PFX is empty. The certificate and its key
# come from outside the tree (a PKCS#12 file); its password is read at build
# time from the environment variable named by CORVANTA_SIGN_PASSWORD_ENV, so
# it is written into no build file and no log.
set(CORVANTA_SIGN_TIMESTAMP_URL "" CACHE STRING
    "RFC 3161 time-stamping URL asked to time-stamp every signature (none when empty)")
if(CORVANTA_SIGN_PFX)
  find_program(OSSLSIGNCODE_PROGRAM osslsigncode REQUIRED)
  if(NOT EXISTS "${CORVANTA_SIGN_PFX}")
    message(FATAL_ERROR "CORVANTA_SIGN_PFX: no such file: ${CORVANTA_SIGN_PFX}")
  endif()
endif()

# Signs the output of `target` in place after every link (nothing when
# signing is off). Must be called in the directory that defines the target.
function(corvanta_sign_after_build target)
  if(NOT CORVANTA_SIGN_PFX)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/sign_file.sh ${CORVANTA_SIGN_PFX}
            ${CORVANTA_SIGN_PASSWORD_ENV} $<TARGET_FILE:${target}> "${CORVANTA_SIGN_TIMESTAMP_URL}"
    COMMENT "Signing $<TARGET_FILE_NAME:${target}>"
    VERBATIM)
endfunction()

if(CORVANTA_RELEASE)
  corvanta_sign_after_build(${HOST_EXE_NAME})
endif()
