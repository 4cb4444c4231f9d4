# Puts the page together as one file: tilewright.html with its style, its script and the
# worker's source (the module, pako's deflate, deflate.js and worker.js) inlined.
# -DSOURCE=web folder -DMODULE=tilewright-core.js -DOUTPUT=tilewright.html
file(READ ${SOURCE}/page/tilewright.html page)
file(READ ${SOURCE}/page/style.css style)
file(READ ${SOURCE}/page/page.js script)
file(READ ${MODULE} module)
file(READ ${SOURCE}/node_modules/pako/dist/pako_deflate.min.js pako)
file(READ ${SOURCE}/page/deflate.js deflate)
file(READ ${SOURCE}/page/worker.js worker)
set(worker_source "${pako}\n${deflate}\n${module}\n${worker}")
# Text inside a script element ends at the first "</script"; the worker's source sits in
# one, so it must not hold that sequence.
foreach(part script worker_source)
  string(FIND "${${part}}" "</script" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "The page's ${part} holds </script, which would end its element.")
  endif()
endforeach()
# string(REPLACE) rather than configure_file: the sources are full of @ and ${.
string(REPLACE "/*@STYLE@*/" "${style}" page "${page}")
string(REPLACE "/*@WORKER@*/" "${worker_source}" page "${page}")
string(REPLACE "/*@SCRIPT@*/" "${script}" page "${page}")
file(WRITE ${OUTPUT}.tmp "${page}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
