#pragma once
// The setup wizard's window: frameless, 760 by 500, dark, with the step rail
// on the left and one page per step. It renders its Onboarding controller and
// forwards the user's actions to it; nothing is decided here.

#include <QWidget>
#include <array>

#include "app/core/windows/Onboarding.hpp"
#include "app/qt/windows/WindowStyle.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace app::qt {

class OnboardingWindow : public CyberBackground {
 public:
  explicit OnboardingWindow(Onboarding& wizard, QWidget* parent = nullptr);

  // What the shell calls to show the wizard: re-renders, centres, raises.
  void present();
  // Brings every widget in line with the controller.
  void updateView();

 private:
  QWidget* buildPage(int step);
  QLabel* label(const QString& text, const QFont& font, const QColor& colour, bool wrap = false);
  QLineEdit* lineEdit(const QString& placeholder, int width);
  void rebuildApps();
  void rebuildSites();

  Onboarding& wizard_;
  std::array<QLabel*, Onboarding::kStepCount> railMarks_{}, railLabels_{};
  QStackedWidget* pages_ = nullptr;
  ChamferButton* back_ = nullptr;
  ChamferButton* next_ = nullptr;
  QLabel* footNote_ = nullptr;
  ChamferButton* localAccount_ = nullptr;
  QLabel* localState_ = nullptr;
  QLabel* teamLabel_ = nullptr;
  SecretField* keyField_ = nullptr;
  QLabel* keyState_ = nullptr;
  QLineEdit* serverField_ = nullptr;
  QLineEdit* nameField_ = nullptr;
  QLabel* nameState_ = nullptr;
  QLabel* welcomeNote_ = nullptr;
  QLabel* a11yState_ = nullptr;
  ChamferButton* grant_ = nullptr;
  QLabel* appsWarning_ = nullptr;
  QLabel* doneWarning_ = nullptr;
  QCheckBox* launchAtLogin_ = nullptr;
  QScrollArea* appsList_ = nullptr;
  QCheckBox* showAll_ = nullptr;
  QLineEdit* siteName_ = nullptr;
  QLineEdit* siteURL_ = nullptr;
  QScrollArea* sitesList_ = nullptr;
  QLabel* sitesState_ = nullptr;
};

}  // namespace app::qt
