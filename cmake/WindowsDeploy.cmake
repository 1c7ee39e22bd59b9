# The Windows program as a self-contained folder: the executables (the window
# program, the command line kova.exe and the report kova-report.exe), the Qt
# libraries and plugins they load, the MinGW-w64 runtime, Qt's Japanese texts
# for its own dialogs and the licence notices. `cmake --install` lays it out
# (scripts/build-windows zips it); CPack's NSIS generator makes the installer
# from the same rules.
get_target_property(kova_qtcore_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT kova_qtcore_dll)
  get_target_property(kova_qtcore_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(kova_qt_bin "${kova_qtcore_dll}" DIRECTORY)
get_filename_component(kova_qt_prefix "${kova_qt_bin}" DIRECTORY)

install(TARGETS kova-view RUNTIME DESTINATION .)
# The command line beside it: a console program on Qt Core alone.
install(TARGETS kova-cli RUNTIME DESTINATION .)
# The PDF report beside it: a console program on Qt Core and Gui (the
# platform plugin below gives it its fonts).
install(TARGETS kova-report RUNTIME DESTINATION .)
foreach(m Core Gui Widgets PrintSupport)
  install(FILES "${kova_qt_bin}/Qt6${m}.dll" DESTINATION .)
endforeach()
# Plugin folders beside the executable, where Qt looks first.
install(FILES "${kova_qt_prefix}/plugins/platforms/qwindows.dll" DESTINATION platforms)
install(FILES "${kova_qt_prefix}/plugins/styles/qwindowsvistastyle.dll" DESTINATION styles)
install(FILES "${kova_qt_prefix}/plugins/imageformats/qico.dll" DESTINATION imageformats)

# The compiler's runtime, which the program and Qt were built against.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
  OUTPUT_VARIABLE kova_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
  OUTPUT_VARIABLE kova_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
find_file(kova_winpthread libwinpthread-1.dll PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH REQUIRED)
# Debian ships them with their symbols (libstdc++ 23 MB); stripped copies go.
find_program(KOVA_MINGW_STRIP ${KOVA_MINGW_TRIPLE}-strip REQUIRED)
set(kova_runtime_dir ${CMAKE_BINARY_DIR}/runtime)
file(MAKE_DIRECTORY ${kova_runtime_dir})
foreach(dll "${kova_libstdcxx}" "${kova_libgcc}" "${kova_winpthread}")
  get_filename_component(name "${dll}" NAME)
  execute_process(COMMAND ${KOVA_MINGW_STRIP} --strip-unneeded -o "${kova_runtime_dir}/${name}" "${dll}"
    COMMAND_ERROR_IS_FATAL ANY)
  install(FILES "${kova_runtime_dir}/${name}" DESTINATION .)
endforeach()

# Qt's own dialogs in Japanese (Debian's qt6-translations-l10n).
foreach(qm qtbase_ja.qm qt_ja.qm)
  if(EXISTS "/usr/share/qt6/translations/${qm}")
    install(FILES "/usr/share/qt6/translations/${qm}" DESTINATION translations)
  endif()
endforeach()

# Licence notices: Qt (LGPL 3), the GCC runtime (GPL 3 with the runtime
# library exception), MinGW-w64 and winpthreads.
set(kova_notices ${CMAKE_BINARY_DIR}/licenses)
file(MAKE_DIRECTORY ${kova_notices})
set(KOVA_QT_LICENSES "" CACHE PATH "Qt source's LICENSES folder (set by scripts/build-windows)")
if(KOVA_QT_LICENSES)
  install(FILES "${KOVA_QT_LICENSES}/LGPL-3.0-only.txt" "${KOVA_QT_LICENSES}/GPL-3.0-only.txt"
    DESTINATION licenses/qt)
endif()
foreach(doc gcc-mingw-w64-base mingw-w64-common)
  if(EXISTS "/usr/share/doc/${doc}/copyright")
    install(FILES "/usr/share/doc/${doc}/copyright" DESTINATION licenses RENAME ${doc}.txt)
  endif()
endforeach()
install(FILES "${PROJECT_SOURCE_DIR}/packaging/windows/NOTICES.txt" DESTINATION licenses)

# The installer: Start-menu entry, uninstaller, the notices as its licence page.
set(CPACK_GENERATOR "NSIS64")
set(CPACK_PACKAGE_NAME "KOVA-VIEW")
set(CPACK_PACKAGE_VENDOR "KOVA-VIEW developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tool for the KOVA acceleration and temperature data logger")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "KOVA-VIEW")
set(CPACK_PACKAGE_EXECUTABLES "kova-view;KOVA-VIEW")
set(CPACK_PACKAGE_FILE_NAME "kova-view-setup")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/packaging/windows/NOTICES.txt")
set(CPACK_NSIS_DISPLAY_NAME "KOVA-VIEW")
set(CPACK_NSIS_PACKAGE_NAME "KOVA-VIEW")
set(CPACK_NSIS_INSTALLED_ICON_NAME "kova-view.exe")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MODIFY_PATH OFF)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY ".")
# A 64-bit installer for the 64-bit program (NSIS's default stub is 32-bit,
# which needs the 32-bit layer of Windows, absent from some systems and Wine
# set-ups).
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_STRIP_FILES ON)
include(CPack)
