# Joins the translator's C files into one source of a fixed name, so the build need not know their number.
file(GLOB parts ${DIR}/funcs_*.c)
list(SORT parts)
set(all "")
foreach(part IN LISTS parts)
    file(READ ${part} text)
    string(APPEND all "${text}\n")
endforeach()
file(WRITE ${OUT} "${all}")
