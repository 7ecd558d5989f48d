#pragma once

class QWidget;

namespace haccp {

class GuidePubblicate;
class ShellFeatures;
class TourState;

// The shell's ways into the features (voice sheet, lot scanner, tour, printer page, video
// guides), placed on `window`.
ShellFeatures *creaShellFeatures(QWidget *window, TourState &tour, GuidePubblicate &guide);

} // namespace haccp
