# Checks the layers of the sources: the core (base/, platform/ but its shell
# and single-instance marker, link/, protocol/, control/, session/, analysis/) and the
# command line on it (cli/) include no header of the windows (app/, dialogs/,
# viewer/) and none of Qt Gui, Widgets or Print Support.
# Run as: cmake -DSOURCE_DIR=<src> -P CoreLayers.cmake
set(core_dirs base platform link protocol control session analysis cli)
set(forbidden "#include[ \t]*[<\"](app/|dialogs/|viewer/|QtGui|QtWidgets|QtPrintSupport|QWidget|QApplication|QGuiApplication|QPainter|QPixmap|QImage|QColor|QFont|QScreen|QPrinter)")
set(faults "")
foreach(dir ${core_dirs})
  file(GLOB files ${SOURCE_DIR}/${dir}/*.cpp ${SOURCE_DIR}/${dir}/*.h)
  foreach(f ${files})
    if(f MATCHES "/platform/(shell|single_instance)")
      continue()
    endif()
    file(STRINGS ${f} lines REGEX "${forbidden}")
    foreach(line ${lines})
      string(APPEND faults "${f}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "The core includes what only the windows may:\n${faults}")
endif()
message(STATUS "The core includes nothing of the windows")
