# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged package tree, before it is archived:
# what dh_strip, dh_compress and dh_fixperms do in a Debian package build. The cmake --install
# tree keeps its plain manual page; only the package gets these changes.

file(GLOB_RECURSE _staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
set(_prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
set(_changelog "")
foreach(_file IN LISTS _staged)
  file(RELATIVE_PATH _rel "${CPACK_TEMPORARY_DIRECTORY}" "${_file}")
  set(_rel "/${_rel}")
  if(_rel MATCHES "${_prefix}/bin/[^/]+$")
    file(READ "${_file}" _magic LIMIT 4 HEX)
    if(_magic STREQUAL "7f454c46")
      # Debug symbols and the compiler's .comment/.note, which an installed program never reads.
      execute_process(COMMAND "${CPACK_VORN_STRIP}" --remove-section=.comment --remove-section=.note
                              "${_file}" RESULT_VARIABLE _rc)
      if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "strip ${_rel} failed")
      endif()
    endif()
  elseif(_rel MATCHES "${_prefix}/share/man/man[1-9]/[^/]+\\.[1-9]$"
         OR _rel MATCHES "${_prefix}/share/doc/[^/]+/changelog$")
    if(_rel MATCHES "/changelog$")
      set(_changelog "${_file}")
    endif()
    # -n leaves out the name and time stamp, so the same input gives the same bytes.
    execute_process(COMMAND gzip -9nf "${_file}" RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "gzip ${_rel} failed")
    endif()
  endif()
endforeach()

# The staging directories were made with the umask of whoever runs cpack; a package's are 0755.
file(GLOB_RECURSE _entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(_entry IN LISTS _entries)
  if(IS_DIRECTORY "${_entry}" AND NOT IS_SYMLINK "${_entry}")
    file(CHMOD "${_entry}" PERMISSIONS
         OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()

# Its first line reads "vorn (1.0.0) unstable; urgency=medium".
if(NOT _changelog)
  message(FATAL_ERROR "the package has no changelog")
endif()
execute_process(COMMAND gzip -dc "${_changelog}.gz" OUTPUT_VARIABLE _text)
string(REGEX MATCH "^[^ ]+ \\(([^)]+)\\)" _ "${_text}")
if(NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "packaging/deb/changelog starts at version \"${CMAKE_MATCH_1}\", the package "
                      "is ${CPACK_PACKAGE_VERSION}: add an entry for this version")
endif()
