# Build step (cmake -P): writes the status and version of each package of
# native-packages.txt as dpkg reports them (a package a line) into STAMP, which
# the web interface's bundle depends on: licenses.txt names those versions. The file is rewritten only when
# its text changes, so the bundle is rebuilt when a listed package is
# upgraded, downgraded or removed, and not when anything else is installed.
#
# DEPFILE receives the files this step depends on: each listed package's file
# list in dpkg's database (info/<package>[:<arch>].list), which dpkg rewrites
# whenever it installs or removes that package; Debian's status file for a
# listed package that is not installed. A file list that disappears (the
# package purged) makes Ninja run the step again. The file list of a package
# of one architecture is named "<package>:<arch>.list", and no make rule can
# carry a ":" in a name (CMake's Makefiles generator copies the names into
# compiler_depend.make as they are: "multiple target patterns"), so every list
# is named through a link of its own in STAMP.lists/ with "_" for ":" (make
# and Ninja read the time of the file the link points at).
#
#   cmake -DDPKG_QUERY=<dpkg-query> -DLIST=<native-packages.txt> -DSTAMP=<file> -DDEPFILE=<file>
#         -P packages-stamp.cmake
foreach(var DPKG_QUERY LIST STAMP DEPFILE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "packages-stamp.cmake: ${var} is not set")
  endif()
endforeach()
# dpkg-query reads the database DPKG_ADMINDIR names when it is set.
set(admindir /var/lib/dpkg)
if(DEFINED ENV{DPKG_ADMINDIR})
  set(admindir $ENV{DPKG_ADMINDIR})
endif()

# The list's format: a package name first on a line; "#" starts a comment.
file(STRINGS ${LIST} lines)
set(packages)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(REGEX MATCH "[^ \t]+" name "${line}")
  if(name)
    list(APPEND packages ${name})
  endif()
endforeach()

set(deps ${LIST})
set(links ${STAMP}.lists)
file(REMOVE_RECURSE ${links})
file(MAKE_DIRECTORY ${links})
foreach(name IN LISTS packages)
  file(GLOB file_lists ${admindir}/info/${name}.list ${admindir}/info/${name}:*.list)
  if(file_lists)
    foreach(file_list IN LISTS file_lists)
      get_filename_component(link_name ${file_list} NAME)
      string(REPLACE ":" "_" link_name "${link_name}")
      file(CREATE_LINK ${file_list} ${links}/${link_name} SYMBOLIC)
      list(APPEND deps ${links}/${link_name})
    endforeach()
  else()
    list(APPEND deps ${admindir}/status)
  endif()
endforeach()
list(REMOVE_DUPLICATES deps)

set(text "")
if(packages)
  # A package dpkg does not know goes to standard error and into the stamp, so
  # that the bundle's build names it.
  execute_process(
    COMMAND ${DPKG_QUERY} -W "-f=\${Package}\t\${db:Status-Status}\t\${Version}\n" ${packages}
    OUTPUT_VARIABLE text
    ERROR_VARIABLE errors)
  string(APPEND text "${errors}")
endif()
file(WRITE ${STAMP}.new "${text}")
file(COPY_FILE ${STAMP}.new ${STAMP} ONLY_IF_DIFFERENT)
file(REMOVE ${STAMP}.new)

# Make syntax: one rule, blanks in names escaped.
string(REPLACE " " "\\ " deps "${deps}")
string(REPLACE " " "\\ " target "${STAMP}")
string(REPLACE ";" " \\\n  " deps "${deps}")
file(WRITE ${DEPFILE} "${target}: \\\n  ${deps}\n")
