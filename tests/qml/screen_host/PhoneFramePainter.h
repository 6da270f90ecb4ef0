#pragma once
// A still phone picture for the desktop host: a home screen of coloured app tiles under a status
// line, at the size a phone's capture stream delivers, so scaling and fine text can be judged.
#include <QImage>

namespace tavrin::test {

QImage paintPhoneFrame(int width, int height);

} // namespace tavrin::test
