# The WebDriverAgent backend's outside input: the runner's HTTP responses and JSON answers, the
# runner settings file and the installation proxy's replies.
tavrin_add_fuzzer(wda_answers SOURCES WdaAnswersFuzz.cpp LIBS tavrin_touch_bridge)
