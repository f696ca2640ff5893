#include "app/qt/windows/SettingsWindow.hpp"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace app::qt {
namespace {

QLabel* small(const QString& text, QWidget* parent, bool secondary) {
  auto* l = new QLabel(text, parent);
  smallText(l);
  if (secondary) secondaryText(l);
  return l;
}

}  // namespace

SettingsWindow::SettingsWindow(SettingsForm& form, QWidget* parent)
    : QWidget(parent, Qt::Window), form_(form) {
  setWindowTitle("vanto.zarn Settings");
  setFixedWidth(460);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 16, 16, 16);
  col->setSpacing(10);
  col->setSizeConstraint(QLayout::SetFixedSize);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);

  col->addWidget(new QLabel("Tessel Key:", this));
  keyField_ = new SecretField(this);
  keyField_->setFixedWidth(428);
  keyField_->edit()->setFont(mono);
  keyField_->edit()->setPlaceholderText("XXXX-XXXX-XXXX-XXXX-XXXX-XXXX");
  connect(keyField_->edit(), &QLineEdit::textEdited, this, [this](const QString& t) {
    form_.keyEdited(t.toStdString());
    updateView();
  });
  col->addWidget(keyField_);
  keyState_ = small("", this, false);
  keyState_->setWordWrap(true);
  col->addWidget(keyState_);
  col->addSpacing(8);

  launchAtLogin_ = new QCheckBox("Launch at login", this);
  connect(launchAtLogin_, &QCheckBox::clicked, this, [this](bool on) {
    form_.toggleLaunchAtLogin(on);
    updateView();
  });
  col->addWidget(launchAtLogin_);
  auto* loginRow = new QHBoxLayout;
  loginState_ = small("", this, true);
  loginButton_ = new QPushButton("Open Autostart Items…", this);
  connect(loginButton_, &QPushButton::clicked, this, [this] { form_.openLoginItems(); });
  loginRow->addWidget(loginState_);
  loginRow->addWidget(loginButton_);
  loginRow->addStretch();
  col->addLayout(loginRow);

  showToday_ = new QCheckBox("Show today's time in the tray's menu and tooltip", this);
  connect(showToday_, &QCheckBox::clicked, this, [this](bool on) { form_.toggleShowToday(on); });
  col->addWidget(showToday_);
  logToFile_ = new QCheckBox("Enable logging to ~/.vanto.zarn/vanto.log", this);
  connect(logToFile_, &QCheckBox::clicked, this, [this](bool on) { form_.toggleLogging(on); });
  col->addWidget(logToFile_);
  col->addSpacing(8);

  auto* sites = new QPushButton("Tracked Sites…", this);
  connect(sites, &QPushButton::clicked, this, [this] { form_.openTrackedSites(); });
  col->addWidget(sites, 0, Qt::AlignLeft);
  col->addSpacing(8);

  auto* a11yRow = new QHBoxLayout;
  a11yState_ = small("", this, false);
  a11yState_->setWordWrap(true);
  a11yButton_ = new QPushButton("Open Desktop Settings…", this);
  connect(a11yButton_, &QPushButton::clicked, this, [this] { form_.openA11y(); });
  a11yRow->addWidget(a11yState_, 1);
  a11yRow->addWidget(a11yButton_);
  col->addLayout(a11yRow);
  col->addSpacing(8);

  auto addressRow = [&](const QString& title, const std::string& placeholder) {
    auto* row = new QHBoxLayout;
    auto* l = new QLabel(title, this);
    l->setFixedWidth(105);
    auto* field = new QLineEdit(this);
    field->setFixedWidth(267);
    field->setPlaceholderText(qs(placeholder));
    row->addWidget(l);
    row->addWidget(field);
    row->addStretch();
    col->addLayout(row);
    return field;
  };
  serverField_ = addressRow("Server URL:", form_.fallbacks().serverURL);
  serverField_->setObjectName("serverField");
  connect(serverField_, &QLineEdit::textEdited, this,
          [this](const QString& t) { form_.serverEdited(t.toStdString()); });
  serverState_ = small("", this, true);
  serverState_->setObjectName("serverState");
  // A reason can be long: it wraps inside the window's width.
  serverState_->setWordWrap(true);
  serverState_->setFixedWidth(428);
  col->addWidget(serverState_);
  dashboardField_ = addressRow("Dashboard URL:", form_.dashboardDefault());
  connect(dashboardField_, &QLineEdit::textEdited, this,
          [this](const QString& t) { form_.dashboardEdited(t.toStdString()); });

  uploadState_ = small("", this, true);
  col->addWidget(uploadState_);
  col->addSpacing(8);
  col->addWidget(small(qs(SettingsForm::versionText()), this, true));
}

void SettingsWindow::present() {
  form_.refresh();
  updateView();
  show();
  raise();
  activateWindow();
}

void SettingsWindow::updateView() {
  if (keyField_->edit()->text() != qs(form_.keyText()))
    keyField_->edit()->setText(qs(form_.keyText()));
  if (serverField_->text() != qs(form_.serverText())) serverField_->setText(qs(form_.serverText()));
  if (dashboardField_->text() != qs(form_.dashboardText()))
    dashboardField_->setText(qs(form_.dashboardText()));
  dashboardField_->setPlaceholderText(qs(form_.dashboardDefault()));
  showState(keyState_, form_.keyState(), false);
  launchAtLogin_->setChecked(form_.launchAtLogin());
  showState(loginState_, form_.loginState(), false);
  loginButton_->setVisible(form_.loginButtonVisible());
  showToday_->setChecked(form_.showToday());
  logToFile_->setChecked(form_.logToFile());
  showState(a11yState_, form_.a11yState(), false);
  a11yButton_->setVisible(form_.a11yButtonVisible());
  a11yButton_->setText(QString::fromStdString(form_.a11yButtonText()));
  showState(uploadState_, form_.uploadState(), false);
  StateLine server = form_.serverState();
  serverState_->setVisible(!server.text.empty());
  showState(serverState_, server, false);
}

}  // namespace app::qt
