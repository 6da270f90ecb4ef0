# The WebDriverAgent backend's outside input: the runner's HTTP responses and JSON answers, the
# runner settings file, the installation proxy's replies and keyed archives.
tavrin_add_fuzzer(wda_answers SOURCES WdaAnswersFuzz.cpp LIBS tavrin_touch_bridge)
