# Installs the window app's menu entry. Exec names the installed app by its
# absolute path, for the prefix given when installing (`cmake --install
# --prefix` may differ from the configured one): a desktop session started
# before ~/.local/bin existed does not have it on its PATH.
# Set by the install script first: QL_APP_ID, QL_ENTRY_TEMPLATE, QL_BINDIR,
# QL_ENTRY_DIR and QL_STAGING (a folder of the build).
foreach(dir QL_BINDIR QL_ENTRY_DIR)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()
set(app "${QL_BINDIR}/quillora-link-app")
if(app MATCHES "[\n\r\t]")
  message(FATAL_ERROR "a menu entry cannot name a path with a line break or tab: ${app}")
endif()

# Exec's quoting: the path in double quotes with \ " ` $ escaped by a
# backslash; then, as in every string value of the file, each backslash
# doubled; and % written %%.
string(REPLACE "\\" "\\\\" quoted "${app}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(QUILLORA_APP_EXEC "\"${quoted}\"")
set(QUILLORA_APP_ID "${QL_APP_ID}")

# One staging file per destination, so installs into several places at once
# do not write each other's entry.
string(SHA1 key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(staged "${QL_STAGING}/${key}/${QL_APP_ID}.desktop")
configure_file("${QL_ENTRY_TEMPLATE}" "${staged}" @ONLY)
file(INSTALL DESTINATION "${QL_ENTRY_DIR}" TYPE FILE FILES "${staged}")
