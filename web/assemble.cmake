# Puts the page together: page.html with its style, its script and the worker's
# script (worker.js around the module emscripten made) inline, into OUTPUT. Run
# with cmake -P, given SOURCE (this folder), MODULE, VERSION and OUTPUT.
cmake_minimum_required(VERSION 3.25)
file(READ ${SOURCE}/page.html page)
file(READ ${SOURCE}/page.css style)
file(READ ${SOURCE}/page.js script)
file(READ ${SOURCE}/worker.js worker)
file(READ ${MODULE} module)
string(REPLACE "@MODULE@" "${module}" worker "${worker}")
# An inline script ends at the first "</script": none may hold one.
foreach(part script worker)
  string(TOLOWER "${${part}}" lower)
  string(FIND "${lower}" "</script" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the page's ${part} holds </script, which would end it early")
  endif()
endforeach()
string(REPLACE "@STYLE@" "${style}" page "${page}")
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@SCRIPT@" "${script}" page "${page}")
string(REPLACE "@WORKER@" "${worker}" page "${page}")
file(WRITE ${OUTPUT}.part "${page}")
file(RENAME ${OUTPUT}.part ${OUTPUT})
