// The program's look: the application style sheet and palette for the
// light, dark and follow-the-system styles.
#include <QApplication>
#include <QColor>
#include <QFile>
#include <QPalette>

#include "DarkStyle.h"
#include "Edit.h"
#include "MainWindow.h"
#include "Options.h"
#include "uploadWZT.h"
#include "xplatform.h"

// Q_INIT_RESOURCE names a function of the global namespace.
static void initAppQrc() { Q_INIT_RESOURCE(app); }

namespace {

// The last style applied; -2 so that the first call always applies.
int appliedThemeStyle = -2;

const char kEdition[] = "AtlasDesk";
const char kBaseSheet[] = ":/baseDesktop";
const char kDarkSheet[] = ":/darkStyle%1";
const char kLightSheet[] = ":/lightStyle%1";
const char kHighContrastSheet[] = "QWidget { alternate-background-color: transparent; }";
// A selection on an accent lighter than this gets black text.
constexpr double kLightAccentLuminance = 0.5;
constexpr int kButtonLighterPercent = 120;

void ensureResources() {
    static const bool done = (initAppQrc(), true);
    (void)done;
}

QPalette darkPalette(const QColor& accent) {
    QPalette p;
    struct Role {
        QPalette::ColorRole role;
        QColor active, inactive, disabled;
    };
    const Role roles[] = {
        {QPalette::WindowText, Qt::white, QColor("#cccccc"), Qt::gray},
        // The desktop style draws the text of buttons, combo boxes, tabs and
        // the menu bar in the button-text colour; left alone it stays the
        // light palette's black, unreadable on these dark buttons.
        {QPalette::ButtonText, Qt::white, QColor("#cccccc"), Qt::gray},
        {QPalette::Button, QColor("#3d3d3f"), QColor("#3d3d3f"), QColor("#2a2a2e")},
        {QPalette::Light, QColor("#3d3d3f"), QColor("#3d3d3f"), QColor("#2a2a2e")},
        {QPalette::Dark, QColor("#050505"), QColor("#050505"), QColor("#2a2a2e")},
        {QPalette::Mid, QColor("#101010"), QColor("#101010"), QColor("#2a2a2e")},
        {QPalette::Text, Qt::white, QColor("#cccccc"), Qt::gray},
        {QPalette::BrightText, accent, accent, accent},
        {QPalette::Base, Qt::black, Qt::black, QColor("#101010")},
        {QPalette::Window, QColor("#2a2a2e"), QColor("#2a2a2e"), QColor("#2a2a2e")},
    };
    for (const Role& r : roles) {
        p.setBrush(QPalette::Active, r.role, QBrush(r.active, Qt::SolidPattern));
        p.setBrush(QPalette::Inactive, r.role, QBrush(r.inactive, Qt::SolidPattern));
        p.setBrush(QPalette::Disabled, r.role, QBrush(r.disabled, Qt::SolidPattern));
    }
    return p;
}

QString systemSheet(const QString& selectionText, const QString& accent, const QString& button) {
    return QStringLiteral(
               "QWidget:focus { background-color: rgba(255,255,255,10); }"
               // A push button given that see-through ground is drawn white,
               // under the dark palette's white text: it keeps its face.
               "QPushButton:focus { background-color: palette(button); }"
               "QComboBox:focus { background-color: #dddddd; }"
               "QAbstractScrollArea:focus { border: 1px solid black; background-color: #ebebeb;}"
               "QWidget { selection-color: %1; selection-background-color: %2;}"
               "QAbstractItemView::item { min-height: 1.2em; padding: 0.1em; }"
               // No min-width: a set minimum width lets a layout squeeze a
               // button below its text (message boxes size themselves to
               // their layout's minimum).
               "QDialog QAbstractButton{ min-height: 1.2em; }"
               "QCheckBox { spacing: 0.3em;}"
               "QRadioButton { spacing: 0.3em;}"
               "QAbstractItemView::item:selected { outline: none; color: %1; background-color: %2; }"
               "QAbstractButton[autoRepeatDelay=\"0\"] { border: none; }"
               "QWidget#scrollAreaWidgetContents{ background-color: %3; }"
               "QWidget#scrollAreaWidgetContents_2{ background-color: %3; }"
               "QWidget#scrollAreaWidgetContents_3{ background-color: %3; }"
               "QWidget#scrollAreaWidgetContents_sip{ background-color: %3; }"
               "QSlider::handle:vertical:disabled {image:none;}")
        .arg(selectionText, accent, button);
}

}  // namespace

void MainWindow::recolourTexts() {
    if (m_options) m_options->retranslate();
    if (m_wztUpload) m_wztUpload->retranslate();
    if (m_editor) m_editor->retranslate();
}

QString MainWindow::loadStyleSheet(const QString& path) {
    if (path.isEmpty()) return QString();
    ensureResources();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromLatin1(file.readAll());
}

void MainWindow::nightMode(int style) {
    m_themeStyle = style;
    if (style == appliedThemeStyle) return;
    appliedThemeStyle = style;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;

    if (platform.systemColorHighcontrast()) {
        app->setStyleSheet(QString::fromLatin1(kHighContrastSheet));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool wasDark = isDarkStyle;
    if (style < 0) {
        const bool dark = platform.systemInDarkMode();
        const QColor accent(platform.systemAccentColor());
        const double luminance = 0.2126 * accent.redF() + 0.7152 * accent.greenF() + 0.0722 * accent.blueF();
        const QString selectionText =
            luminance > kLightAccentLuminance ? QStringLiteral("black") : QStringLiteral("white");
        QApplication::setPalette(dark ? darkPalette(accent) : m_startPalette);
        const QString button = QApplication::palette().color(QPalette::Button).lighter(kButtonLighterPercent).name();
        app->setStyleSheet(systemSheet(selectionText, accent.name(), button));
        isDarkStyle = dark;
    } else {
        const QString edition = QString::fromLatin1(kEdition);
        const QString colours = QString::fromLatin1(style != 0 ? kDarkSheet : kLightSheet).arg(edition);
        app->setStyleSheet(loadStyleSheet(QString::fromLatin1(kBaseSheet)) + loadStyleSheet(colours));
        isDarkStyle = style != 0;
    }
    if (isDarkStyle != wasDark) recolourTexts();
    QApplication::restoreOverrideCursor();
}
