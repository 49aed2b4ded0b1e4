# Build step of the embedded pages: runs the web build, then generates the asset table from
# web/dist. When the web project or npm is not there, the stand-in page is embedded instead
# (with a warning) so that the core can still be built and run; a failing web build fails.
#   -DWEB_DIR= -DFALLBACK_DIR= -DNPM= -DNODE_DIR= -DEMBED= -DOUT= -DSUPPORT_EMAIL= -DVENDOR_ORIGIN=
# NODE_DIR is the project's own Node.js (see scripts/install-deps); it runs npm when present.
set(src "${FALLBACK_DIR}")
if(NOT EXISTS "${WEB_DIR}/package.json")
  message(WARNING "${WEB_DIR}/package.json not found: embedding the stand-in page")
elseif(NOT NPM)
  message(WARNING "npm not found: embedding the stand-in page")
else()
  # The pages take the vendor's addresses from the same build settings as the core.
  set(ENV{TOLVIK_SUPPORT_EMAIL} "${SUPPORT_EMAIL}")
  set(ENV{TOLVIK_VENDOR_ORIGIN} "${VENDOR_ORIGIN}")
  if(NODE_DIR AND EXISTS "${NODE_DIR}/node")
    set(ENV{PATH} "${NODE_DIR}:$ENV{PATH}")
  endif()
  execute_process(COMMAND "${NPM}" run build WORKING_DIRECTORY "${WEB_DIR}" RESULT_VARIABLE rc)
  if(rc EQUAL 0 AND EXISTS "${WEB_DIR}/dist/index.html")
    set(src "${WEB_DIR}/dist")
  else()
    message(FATAL_ERROR "the web build failed (${rc})")
  endif()
endif()
execute_process(COMMAND "${EMBED}" "${src}" "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tolvik_embed failed (${rc})")
endif()
