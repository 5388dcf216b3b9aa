# Run by CPack on the staged tree, before it becomes the package: Debian's
# own tools do these steps, `cmake --install` does not, and an installed
# tree outside a package needs neither.
file(GLOB_RECURSE vm_manuals
     "${CPACK_TEMPORARY_DIRECTORY}/usr/share/man/*.[1-9]")
foreach(manual IN LISTS vm_manuals)
  # Policy: manuals compressed at the highest level, without a time stamp.
  execute_process(COMMAND gzip -9nf "${manual}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(GLOB vm_binaries "${CPACK_TEMPORARY_DIRECTORY}/usr/bin/*")
foreach(binary IN LISTS vm_binaries)
  # What dh_strip takes away beyond CPack's strip: the compiler's notes.
  execute_process(COMMAND strip --remove-section=.comment
                          --remove-section=.note "${binary}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
if(NOT vm_manuals OR NOT vm_binaries)
  message(FATAL_ERROR "no manuals or programs in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
