#include "app/qt/windows/MonitoredAppsWindow.hpp"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/qt/windows/WindowStyle.hpp"

namespace app::qt {
MonitoredAppsWindow::MonitoredAppsWindow(MonitoredApps& apps, QWidget* parent)
    : QWidget(parent, Qt::Window), apps_(apps) {
  setWindowTitle("Monitored Apps");
  resize(440, 560);
  setMinimumSize(360, 300);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  list_ = new QScrollArea(this);
  list_->setObjectName("appsList");
  list_->setWidgetResizable(true);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  col->addWidget(list_, 1);

  auto* bar = new QVBoxLayout;
  bar->setContentsMargins(16, 8, 16, 10);
  bar->setSpacing(6);
  untracked_ = new QLabel(this);
  // Wrapped rather than cut: its second half says that nothing is uploaded.
  untracked_->setWordWrap(true);
  smallText(untracked_);
  secondaryText(untracked_);
  bar->addWidget(untracked_);
  auto* row = new QHBoxLayout;
  showAll_ = new QCheckBox("Show all", this);
  connect(showAll_, &QCheckBox::clicked, this, [this](bool on) {
    apps_.toggleShowAll(on);
    updateView();
  });
  auto* toggleAll = new QPushButton("Toggle All", this);
  toggleAll->setObjectName("toggleAll");
  connect(toggleAll, &QPushButton::clicked, this, [this] {
    apps_.toggleAllApps();
    updateView();
  });
  count_ = new QLabel(this);
  smallText(count_);
  secondaryText(count_);
  row->addWidget(showAll_);
  row->addWidget(toggleAll);
  row->addStretch();
  row->addWidget(count_);
  bar->addLayout(row);
  col->addLayout(bar);
}

void MonitoredAppsWindow::present() {
  apps_.show();
  updateView();
  bringToFront(this);
}

void MonitoredAppsWindow::updateView() {
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  digits.setPointSizeF(digits.pointSizeF() * 0.85);
  const auto& apps = apps_.visible();
  for (size_t i = 0; i < apps.size(); ++i) {
    auto* row = new QWidget(list);
    row->setObjectName("appRow");
    row->setFixedHeight(50);
    row->setStyleSheet("#appRow { border-bottom: 1px solid palette(midlight); }");
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(12, 0, 12, 0);
    h->setSpacing(12);
    auto* icon = new QLabel(row);
    icon->setPixmap(appIcon(apps[i].icon).pixmap(24, 24));
    icon->setFixedSize(24, 24);
    auto* name = new QLabel(row);
    name->setText(name->fontMetrics().elidedText(qs(apps[i].name), Qt::ElideRight, 240));
    name->setMinimumWidth(40);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (apps[i].hidden) secondaryText(name);
    auto* time = new QLabel(qs(apps_.timeText(apps[i])), row);
    time->setFont(digits);
    secondaryText(time);
    if (!time->text().isEmpty()) time->setToolTip(MonitoredApps::timeToolTip());
    auto* on = new QCheckBox(row);
    on->setObjectName("switch");
    on->setChecked(apps_.isTracked(apps[i]));
    connect(on, &QCheckBox::clicked, this, [this, i](bool checked) {
      apps_.toggled(i, checked);
      updateView();
    });
    h->addWidget(icon);
    h->addWidget(name, 1);
    h->addWidget(time);
    h->addWidget(on);
    rows->addWidget(row);
  }
  rows->addStretch();
  replaceRows(list_, list);
  showAll_->setChecked(apps_.showAll());
  count_->setText(qs(apps_.countLine()));
  untracked_->setText(qs(apps_.untrackedLine()));
}

}  // namespace app::qt
