# The image cache's metadata, pointer and rejection files, the REST API's contents listing and
# Content-Length values.
tavrin_add_fuzzer(ddi_files SOURCES DdiFilesFuzz.cpp LIBS tavrin_touch_bridge)
