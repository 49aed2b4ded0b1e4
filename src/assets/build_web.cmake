# Build step of the embedded pages: runs the web build, then generates the asset table from
# web/dist. When the web project is not there or its build fails, the stand-in page is
# embedded instead (with a warning) so that the core can still be built and run.
#   -DWEB_DIR= -DFALLBACK_DIR= -DNPM= -DEMBED= -DOUT=
set(src "${FALLBACK_DIR}")
if(NOT EXISTS "${WEB_DIR}/package.json")
  message(WARNING "${WEB_DIR}/package.json not found: embedding the stand-in page")
elseif(NOT NPM)
  message(WARNING "npm not found: embedding the stand-in page")
else()
  execute_process(COMMAND "${NPM}" run build WORKING_DIRECTORY "${WEB_DIR}" RESULT_VARIABLE rc)
  if(rc EQUAL 0 AND EXISTS "${WEB_DIR}/dist/index.html")
    set(src "${WEB_DIR}/dist")
  else()
    message(WARNING "the web build failed (${rc}): embedding the stand-in page")
  endif()
endif()
execute_process(COMMAND "${EMBED}" "${src}" "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tolvik_embed failed (${rc})")
endif()
