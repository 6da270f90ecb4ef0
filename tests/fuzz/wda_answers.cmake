# The WebDriverAgent backend's outside input: the runner's HTTP responses and JSON answers, the
# runner settings file, the installation proxy's replies, keyed archives and DTX messages.
tavrin_add_fuzzer(wda_answers SOURCES WdaAnswersFuzz.cpp LIBS tavrin_touch_bridge)
