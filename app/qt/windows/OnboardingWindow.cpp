#include "app/qt/windows/OnboardingWindow.hpp"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace app::qt {
namespace {

const char* kWizardSheet = R"(
QLineEdit { background: rgba(0, 255, 245, 10); color: #dde8f0; border: 1px solid rgba(0, 255, 245, 90);
            padding: 5px 6px; selection-background-color: #00fff5; selection-color: #030712; }
QLineEdit:focus { border: 1px solid rgba(0, 255, 245, 200); }
QPushButton#revealKey { background: transparent; color: #7a8fa8; border: 1px solid rgba(0, 255, 245, 60);
                        padding: 5px 8px; }
QCheckBox { color: #7a8fa8; }
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }
QScrollArea { border-top: 1px solid rgba(0, 255, 245, 40); border-bottom: 1px solid rgba(0, 255, 245, 40); }
QScrollBar:vertical { background: transparent; width: 8px; }
QScrollBar::handle:vertical { background: rgba(0, 255, 245, 70); min-height: 20px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; }
)";

QPushButton* flatButton(const QString& text, const QColor& colour, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setFlat(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setFont(monoFont(11));
  b->setStyleSheet(
      QString("QPushButton { color: %1; border: none; padding: 2px 0; text-align: left; }")
          .arg(colour.name()));
  return b;
}

}  // namespace

OnboardingWindow::OnboardingWindow(Onboarding& wizard, QWidget* parent)
    : CyberBackground(parent), wizard_(wizard) {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setWindowTitle("vanto.zarn");
  setFixedSize(760, 500);
  setStyleSheet(kWizardSheet);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(24, 16, 24, 18);
  root->setSpacing(14);

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  header->addWidget(new ClockMark(this));
  header->addWidget(label("VANTO.ZARN", monoFont(14), wizard::bright()));
  header->addStretch();
  auto* cancel = flatButton("Cancel ✕", wizard::muted(), this);
  cancel->setObjectName("cancel");
  connect(cancel, &QPushButton::clicked, this, [this] { wizard_.cancel(); });
  header->addWidget(cancel);
  root->addLayout(header);

  auto* middle = new QHBoxLayout;
  middle->setSpacing(16);
  auto* rail = new QWidget(this);
  rail->setFixedWidth(168);
  auto* railRows = new QVBoxLayout(rail);
  railRows->setContentsMargins(0, 8, 0, 0);
  railRows->setSpacing(12);
  for (int i = 0; i < Onboarding::kStepCount; ++i) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    railMarks_[i] = label("", monoFont(11), wizard::muted());
    railMarks_[i]->setFixedWidth(20);
    railLabels_[i] = label(qs(Onboarding::steps()[i]), monoFont(12), wizard::muted());
    row->addWidget(railMarks_[i]);
    row->addWidget(railLabels_[i], 1);
    railRows->addLayout(row);
  }
  railRows->addStretch();
  middle->addWidget(rail);

  pages_ = new QStackedWidget(this);
  for (int i = 0; i < Onboarding::kStepCount; ++i) pages_->addWidget(buildPage(i));
  middle->addWidget(pages_, 1);
  root->addLayout(middle, 1);

  auto* bottom = new QHBoxLayout;
  footNote_ = label("", monoFont(11), wizard::muted());
  bottom->addWidget(footNote_);
  bottom->addStretch();
  back_ = new ChamferButton("Back", false, this);
  back_->setObjectName("back");
  next_ = new ChamferButton("Next", true, this);
  next_->setObjectName("next");
  // The keyboard reaches every step too (a button's own shortcut would go
  // with its next setText).
  connect(new QShortcut(QKeySequence("Alt+B"), this), &QShortcut::activated, this,
          [this] { wizard_.back(); });
  connect(new QShortcut(QKeySequence("Alt+N"), this), &QShortcut::activated, this,
          [this] { wizard_.next(); });
  connect(new QShortcut(QKeySequence("Alt+U"), this), &QShortcut::activated, this, [this] {
    if (wizard_.step() == Onboarding::keyStep) wizard_.useLocalAccount();
  });
  connect(back_, &QAbstractButton::clicked, this, [this] { wizard_.back(); });
  connect(next_, &QAbstractButton::clicked, this, [this] { wizard_.next(); });
  bottom->addWidget(back_);
  bottom->addWidget(next_);
  root->addLayout(bottom);

  wizard_.setViewHooks([this] { updateView(); }, [this] { hide(); },
                       [this] { siteName_->setFocus(); });
}

QLabel* OnboardingWindow::label(const QString& text, const QFont& font, const QColor& colour,
                                bool wrap) {
  auto* l = new QLabel(text, this);
  l->setFont(font);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, colour);
  l->setPalette(p);
  l->setWordWrap(wrap);
  return l;
}

QLineEdit* OnboardingWindow::lineEdit(const QString& placeholder, int width) {
  auto* e = new QLineEdit(this);
  e->setPlaceholderText(placeholder);
  e->setFont(monoFont(12));
  e->setFixedWidth(width);
  return e;
}

QWidget* OnboardingWindow::buildPage(int step) {
  auto* page = new QWidget(this);
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  Onboarding::StepText text = Onboarding::stepText(step);
  col->addWidget(label("> " + qs(text.kicker).toUpper(), monoFont(11), wizard::cyan()));
  col->addSpacing(6);
  col->addWidget(label(qs(text.title), titleFont(28), wizard::bright()));
  col->addWidget(label(qs(text.subText), systemFont(13), wizard::text(), true));
  col->addSpacing(8);

  switch (step) {
    case Onboarding::keyStep: {
      localAccount_ = new ChamferButton("Use this computer's account", true, page);
      localAccount_->setObjectName("localAccount");
      connect(localAccount_, &QAbstractButton::clicked, this,
              [this] { wizard_.useLocalAccount(); });
      col->addWidget(localAccount_, 0, Qt::AlignLeft);
      localState_ = label("", systemFont(12), wizard::muted(), true);
      col->addWidget(localState_);
      col->addSpacing(6);
      teamLabel_ = label("Or a team's key and its server", monoFont(11), wizard::muted());
      col->addWidget(teamLabel_);
      keyField_ = new SecretField(page);
      keyField_->setFixedWidth(430);
      keyField_->edit()->setFont(monoFont(12));
      keyField_->edit()->setPlaceholderText("XXXX-XXXX-XXXX-XXXX-XXXX-XXXX");
      connect(keyField_->edit(), &QLineEdit::textEdited, this, [this](const QString& t) {
        wizard_.keyEdited(t.toStdString());
        updateView();
      });
      col->addWidget(keyField_);
      serverField_ = lineEdit("Server (empty: this computer's)", 430);
      serverField_->setObjectName("serverField");
      connect(serverField_, &QLineEdit::textEdited, this,
              [this](const QString& t) { wizard_.serverEdited(t.toStdString()); });
      col->addWidget(serverField_);
      keyState_ = label("", systemFont(12), wizard::muted(), true);
      col->addWidget(keyState_);
      auto* dash = flatButton("Open the dashboard", wizard::cyan(), page);
      connect(dash, &QPushButton::clicked, this, [this] { wizard_.openDashboard(); });
      col->addWidget(dash, 0, Qt::AlignLeft);
      break;
    }
    case Onboarding::nameStep:
      nameField_ = lineEdit("quietotter", 360);
      nameField_->setObjectName("nameField");
      connect(nameField_, &QLineEdit::textEdited, this,
              [this](const QString& t) { wizard_.nameEdited(t.toStdString()); });
      connect(nameField_, &QLineEdit::returnPressed, this, [this] { wizard_.next(); });
      col->addWidget(nameField_);
      nameState_ = label("", systemFont(12), wizard::muted(), true);
      col->addWidget(nameState_);
      break;
    case Onboarding::accessibilityStep: {
      a11yState_ = label("", systemFont(12), wizard::muted(), true);
      col->addWidget(a11yState_);
      grant_ = new ChamferButton("Grant", false, page);
      grant_->setObjectName("grant");
      connect(grant_, &QAbstractButton::clicked, this, [this] { wizard_.grantA11y(); });
      col->addWidget(grant_, 0, Qt::AlignLeft);
      break;
    }
    case Onboarding::appsStep:
      appsList_ = new QScrollArea(page);
      appsList_->setObjectName("appsList");
      appsList_->setFixedHeight(220);
      appsList_->setWidgetResizable(true);
      appsList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      col->addWidget(appsList_);
      showAll_ = new QCheckBox("Show all", page);
      showAll_->setFont(systemFont(12));
      connect(showAll_, &QCheckBox::clicked, this, [this](bool on) { wizard_.toggleShowAll(on); });
      col->addWidget(showAll_);
      appsWarning_ = label("", systemFont(12), wizard::muted(), true);
      col->addWidget(appsWarning_);
      break;
    case Onboarding::sitesStep: {
      auto* row = new QHBoxLayout;
      row->setSpacing(8);
      siteName_ = lineEdit("GitHub", 150);
      siteName_->setObjectName("siteName");
      siteURL_ = lineEdit("https://github.com", 240);
      siteURL_->setObjectName("siteURL");
      connect(siteName_, &QLineEdit::textEdited, this,
              [this](const QString& t) { wizard_.siteNameEdited(t.toStdString()); });
      connect(siteURL_, &QLineEdit::textEdited, this,
              [this](const QString& t) { wizard_.siteURLEdited(t.toStdString()); });
      auto* add = new ChamferButton("Add", false, page);
      add->setObjectName("addSite");
      connect(add, &QAbstractButton::clicked, this, [this] { wizard_.addSite(); });
      connect(siteURL_, &QLineEdit::returnPressed, this, [this] { wizard_.addSite(); });
      row->addWidget(siteName_);
      row->addWidget(siteURL_);
      row->addWidget(add);
      row->addStretch();
      col->addLayout(row);
      sitesList_ = new QScrollArea(page);
      sitesList_->setFixedHeight(170);
      sitesList_->setWidgetResizable(true);
      sitesList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      col->addWidget(sitesList_);
      sitesState_ = label("", systemFont(12), wizard::muted(), true);
      col->addWidget(sitesState_);
      break;
    }
    case Onboarding::welcomeStep:
      col->addWidget(label(qs(text.paragraph), systemFont(13), wizard::text(), true));
      welcomeNote_ = label("", systemFont(12), wizard::muted(), true);
      col->addWidget(welcomeNote_);
      break;
    case Onboarding::doneStep:
      col->addWidget(label(qs(text.paragraph), systemFont(13), wizard::text(), true));
      launchAtLogin_ = new QCheckBox("Start vanto.zarn when I log in", page);
      launchAtLogin_->setObjectName("launchAtLogin");
      launchAtLogin_->setFont(systemFont(13));
      connect(launchAtLogin_, &QCheckBox::clicked, this,
              [this](bool on) { wizard_.toggleLaunchAtLogin(on); });
      col->addSpacing(6);
      col->addWidget(launchAtLogin_);
      doneWarning_ = label("", systemFont(12), wizard::muted(), true);
      col->addWidget(doneWarning_);
      break;
    default:
      break;
  }
  col->addStretch();
  return page;
}

void OnboardingWindow::rebuildApps() {
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 10, 0);
  rows->setSpacing(0);
  const auto& apps = wizard_.visible();
  for (size_t i = 0; i < apps.size(); ++i) {
    auto* row = new QWidget(list);
    row->setFixedHeight(40);
    row->setObjectName("appRow");
    row->setStyleSheet("#appRow { border-bottom: 1px solid rgba(0, 255, 245, 25); }");
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(4, 0, 4, 0);
    h->setSpacing(10);
    auto* icon = new QLabel(row);
    icon->setPixmap(appIcon(apps[i].icon).pixmap(20, 20));
    icon->setFixedSize(20, 20);
    auto* name = new QLabel(row);
    name->setFont(systemFont(13));
    name->setText(name->fontMetrics().elidedText(qs(apps[i].name), Qt::ElideRight, 360));
    QPalette p = name->palette();
    p.setColor(QPalette::WindowText, apps[i].hidden ? wizard::muted() : wizard::bright());
    name->setPalette(p);
    auto* on = new QCheckBox(row);
    on->setObjectName("switch");
    on->setChecked(wizard_.isTracked(apps[i]));
    connect(on, &QCheckBox::clicked, this,
            [this, i](bool checked) { wizard_.toggled(i, checked); });
    h->addWidget(icon);
    h->addWidget(name, 1);
    h->addWidget(on);
    rows->addWidget(row);
  }
  rows->addStretch();
  replaceRows(appsList_, list);
}

void OnboardingWindow::rebuildSites() {
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 10, 0);
  rows->setSpacing(0);
  const auto& sites = wizard_.sites();
  for (size_t i = 0; i < sites.size(); ++i) {
    auto* row = new QWidget(list);
    row->setFixedHeight(34);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(4, 0, 4, 0);
    h->setSpacing(10);
    auto* name = new QLabel(row);
    name->setFont(systemFont(13));
    name->setFixedWidth(150);
    name->setText(name->fontMetrics().elidedText(qs(sites[i].name), Qt::ElideRight, 150));
    QPalette p = name->palette();
    p.setColor(QPalette::WindowText, wizard::bright());
    name->setPalette(p);
    auto* url = new QLabel(row);
    url->setFont(monoFont(11));
    url->setText(url->fontMetrics().elidedText(qs(sites[i].url), Qt::ElideMiddle, 260));
    p.setColor(QPalette::WindowText, wizard::muted());
    url->setPalette(p);
    auto* remove = flatButton("✕", wizard::muted(), row);
    remove->setObjectName("removeSite");
    connect(remove, &QPushButton::clicked, this, [this, i] { wizard_.removeSiteRow(i); });
    h->addWidget(name);
    h->addWidget(url, 1);
    h->addWidget(remove);
    rows->addWidget(row);
  }
  rows->addStretch();
  replaceRows(sitesList_, list);
}

void OnboardingWindow::present() {
  wizard_.show();
  bringToFront(this);
}

void OnboardingWindow::updateView() {
  int step = wizard_.step();
  for (int i = 0; i < Onboarding::kStepCount; ++i) {
    auto state = wizard_.railState(i);
    railMarks_[i]->setText(qs(wizard_.railMarker(i)));
    QPalette mark = railMarks_[i]->palette(), text = railLabels_[i]->palette();
    mark.setColor(QPalette::WindowText, state == Onboarding::RailState::done ? wizard::good()
                                        : state == Onboarding::RailState::current
                                            ? wizard::cyan()
                                            : wizard::muted());
    text.setColor(QPalette::WindowText, state == Onboarding::RailState::done ? wizard::text()
                                        : state == Onboarding::RailState::current
                                            ? wizard::bright()
                                            : wizard::muted());
    railMarks_[i]->setPalette(mark);
    railLabels_[i]->setPalette(text);
  }
  pages_->setCurrentIndex(step);
  back_->setVisible(wizard_.backVisible());
  next_->setText(qs(wizard_.nextTitle()));
  footNote_->setText(qs(wizard_.footNote()));

  auto sync = [](QLineEdit* field, const std::string& text) {
    if (field->text() != qs(text)) field->setText(qs(text));
  };
  sync(keyField_->edit(), wizard_.keyText());
  showState(keyState_, wizard_.keyState(), true);
  sync(serverField_, wizard_.serverText());
  bool offered = wizard_.localAccountOffered();
  localAccount_->setVisible(offered);
  localAccount_->setEnabled(!wizard_.localBusy());
  teamLabel_->setVisible(offered);
  StateLine local = wizard_.localState();
  localState_->setVisible(!local.text.empty());
  showState(localState_, local, true);
  sync(nameField_, wizard_.nameText());
  showState(nameState_, wizard_.nameState(), true);
  showState(a11yState_, wizard_.a11yState(), true);
  grant_->setVisible(wizard_.grantVisible());
  grant_->setText(qs(wizard_.grantTitle()));
  auto showOptional = [](QLabel* label, const StateLine& line) {
    showState(label, line, true);
    label->setVisible(!line.text.empty());
  };
  showOptional(welcomeNote_, wizard_.welcomeNote());
  showAll_->setChecked(wizard_.showAll());
  showOptional(appsWarning_, wizard_.noAppsWarning());
  showOptional(doneWarning_, wizard_.noAppsWarning());
  launchAtLogin_->setChecked(wizard_.launchAtLogin());
  if (step == Onboarding::appsStep) rebuildApps();
  sync(siteName_, wizard_.siteNameText());
  sync(siteURL_, wizard_.siteURLText());
  if (step == Onboarding::sitesStep) rebuildSites();
  showState(sitesState_, wizard_.sitesState(), true);
}

}  // namespace app::qt
