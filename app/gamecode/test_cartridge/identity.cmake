# Writes the cartridge identity source for IMAGE from TEMPLATE into OUT.
file(SHA1 ${IMAGE} QVC_CART_SHA1_VALUE)
execute_process(COMMAND xxhsum -H3 ${IMAGE} OUTPUT_VARIABLE xxh3 COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "[0-9a-f]+[ \t\r\n]*$" QVC_CART_XXH3_VALUE "${xxh3}")
string(STRIP "${QVC_CART_XXH3_VALUE}" QVC_CART_XXH3_VALUE)
set(QVC_CART_NAME "QUORVAN VORNIX")
set(QVC_CART_CODE "NQVE")
configure_file(${TEMPLATE} ${OUT} @ONLY)
