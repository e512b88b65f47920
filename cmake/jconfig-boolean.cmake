# libjpeg's Windows configuration leaves "boolean" to <rpcndr.h> when that
# was read first; JUCE's loader includes the library inside a namespace of
# its own and needs the type declared there, so declare it always.
file(READ "${FILE}" text)
string(REPLACE "#ifndef __RPCNDR_H__" "#if 1" text "${text}")
file(WRITE "${FILE}" "${text}")
