# Gives the LV2 audio output ports the instrument's channel labels.
# JUCE's manifest generator names them "Audio Out 1" to "Audio Out 14".
if(NOT EXISTS "${TTL}")
    message(FATAL_ERROR "LV2 manifest not found: ${TTL}")
endif()

set(labels "Sum L" "Sum R"
           "Track 1 L" "Track 1 R" "Track 2 L" "Track 2 R" "Track 3 L" "Track 3 R"
           "Track 4 L" "Track 4 R" "Track 5 L" "Track 5 R" "Track 6 L" "Track 6 R")

file(READ "${TTL}" content)
set(index 1)
foreach(label IN LISTS labels)
    string(REPLACE "lv2:name \"Audio Out ${index}\" ;" "lv2:name \"${label}\" ;" content "${content}")
    math(EXPR index "${index} + 1")
endforeach()

if(content MATCHES "Audio Out [0-9]+")
    message(FATAL_ERROR "LV2 manifest has output ports without a label: ${TTL}")
endif()
file(WRITE "${TTL}" "${content}")
