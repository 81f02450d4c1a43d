# Installing the two programs and building the Debian package (cpack -G DEB, through
# scripts/package.sh). Everything the package carries comes from here; the version is the
# project's.

set(CODREX_MAINTAINER "Equipe Codrex <codrex@example.org>"
    CACHE STRING "Maintainer written in the package and its changelog")

include(GNUInstallDirs)
set(pacote ${CMAKE_BINARY_DIR}/packaging)

# The changelog's date is the build's, or SOURCE_DATE_EPOCH's for a reproducible one.
string(TIMESTAMP CODREX_DATA_CHANGELOG "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${pacote}/changelog @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright ${pacote}/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cli/codrex-cli.1 ${pacote}/codrex-cli.1 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cli/codrex-cli.pt_BR.1 ${pacote}/codrex-cli.pt_BR.1 @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/codrex.1 ${pacote}/codrex.1 @ONLY)

# Debian wants manual pages and changelogs compressed, without a name or time stamp inside.
set(comprimidos)
foreach(arquivo codrex-cli.1 codrex-cli.pt_BR.1 codrex.1 changelog)
  add_custom_command(OUTPUT ${pacote}/${arquivo}.gz
    COMMAND gzip -9nc ${pacote}/${arquivo} > ${pacote}/${arquivo}.gz
    DEPENDS ${pacote}/${arquivo} VERBATIM)
  list(APPEND comprimidos ${pacote}/${arquivo}.gz)
endforeach()
add_custom_target(codrex_docs ALL DEPENDS ${comprimidos})

set(programas codrex)
if(TARGET codrex-cli)
  list(APPEND programas codrex-cli)
endif()
install(TARGETS ${programas} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/codrex.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(lado 16 22 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icones/codrex-${lado}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${lado}x${lado}/apps RENAME codrex.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/resources/icones/codrex.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${pacote}/codrex-cli.1.gz ${pacote}/codrex.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The same page in Brazilian Portuguese, which man shows under a pt_BR locale.
install(FILES ${pacote}/codrex-cli.pt_BR.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/pt_BR/man1 RENAME codrex-cli.1.gz)
set(documentos ${CMAKE_INSTALL_DATADIR}/doc/codrex)
install(FILES ${pacote}/copyright ${pacote}/changelog.gz DESTINATION ${documentos})
# Only an example: the real /etc/clovia/clovia.ini belongs to the Clovia installation and
# is never shipped or touched by the package.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/clovia.ini DESTINATION ${documentos}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME codrex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Equipe Codrex")
set(CPACK_PACKAGE_CONTACT ${CODREX_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CODREX_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "atualizador de códigos Unimed do banco de dados do Clovia
O Codrex aplica uma tabela de códigos da Unimed (medicamentos ou materiais)
aos códigos e preços dos itens do banco de faturamento do Clovia, em MySQL
ou MariaDB, e lista os itens alterados e os não alterados. O programa
codrex conduz o usuário pelas etapas numa janela; o codrex-cli faz o mesmo
na linha de comando, para scripts e tarefas agendadas.")
# The libraries come from the binaries themselves (dpkg-shlibdeps); what they do not show
# is listed here: Qt's own Portuguese texts for its dialogs, read at start-up.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
# The listings' fixed-pitch font on screen and on paper.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
