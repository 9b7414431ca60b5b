# Run by cpack after staging the install: gives the Debian package the layout
# that Debian expects, which differs from a plain `cmake --install`.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

# Debian's zsh reads packaged completions from vendor-completions;
# /usr/share/zsh/site-functions is not in its fpath.
file(MAKE_DIRECTORY "${root}/share/zsh/vendor-completions")
file(RENAME "${root}/share/zsh/site-functions/_tagspan"
     "${root}/share/zsh/vendor-completions/_tagspan")
file(GLOB left "${root}/share/zsh/site-functions/*")
if(NOT left)
  file(REMOVE_RECURSE "${root}/share/zsh/site-functions")
endif()

# Manual pages and changelogs ship compressed, without a name or time stamp
# so that the package builds the same each time.
foreach(file share/man/man1/tagspan.1 share/doc/tagspan/changelog)
  execute_process(COMMAND gzip -9nf "${root}/${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# CPack has stripped the binary; like dh_strip, drop the compiler's
# .comment too.
if(CPACK_TAGSPAN_STRIP)
  execute_process(COMMAND ${CPACK_TAGSPAN_STRIP} --remove-section=.comment
                          "${root}/bin/tagspan" COMMAND_ERROR_IS_FATAL ANY)
endif()
