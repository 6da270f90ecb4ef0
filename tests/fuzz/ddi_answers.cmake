# The image download's network answers: the REST API's commit and contents bodies and the probe's
# answer head (status, Content-Range, Content-Length).
tavrin_add_fuzzer(ddi_answers SOURCES DdiAnswersFuzz.cpp LIBS tavrin_touch_bridge)
