/*
 * Provides the program's dialogs through UiSeam: a Qt-backed seam, built once on first use, and a
 * replaceable current seam. Ui() returns the seam installed with SetUi, or the Qt seam when none
 * is set, so a substitute receives every dialog for as long as it stays installed. The file
 * dialogs convert the filter string, start in the requested or kept folder and keep the folder of
 * the chosen file.
 */
#include "app/ui_seam.h"

#include <algorithm>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>

#include "app/application.h"
#include "app/last_folder.h"

namespace {

// "CSV files (*.csv)|*.CSV" (description|patterns pairs) into Qt's form.
QString QtFilter(const QString& filter) {
  // Example: "CSV files (*.csv)|*.CSV" splits into a description and "*.CSV". That pattern adds
  // "*.csv", giving "CSV files (*.csv) (*.CSV *.csv)". Pairs are joined with ";;", and a trailing
  // description without patterns is dropped by the loop bound.
  if (filter.isEmpty()) return {};
  QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    // Patterns in the input may be separated by semicolons; Qt's filter form separates them with
    // spaces.
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // Match both cases of the extension on case-sensitive file systems.
    QStringList pats = patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList both;
    for (const QString& p : pats) {
      both << p;
      if (p.toLower() != p) both << p.toLower();
      if (p.toUpper() != p) both << p.toUpper();
    }
    // Removes repeats such as those from "*.csv;*.CSV", where each pattern also adds the other's
    // case.
    both.removeDuplicates();
    out << QStringLiteral("%1 (%2)").arg(parts[i], both.join(QLatin1Char(' ')));
  }
  return out.join(QStringLiteral(";;"));
}

// Starts a file dialog in the folder used last (a preset name without a
// folder goes there) and keeps the folder of the file the person chose.
std::optional<QString> RunFileDialog(QFileDialog& d, const QString& preset, const FileDialogRequest& r) {
  QSettings settings;
  QString folder = kova::LastFolder(settings);
  // A requested start folder wins over the kept one if it is an existing folder; with neither, the
  // documents or home folder is used.
  if (!r.startFolder.isEmpty() && QFileInfo(r.startFolder).isDir()) folder = r.startFolder;
  if (folder.isEmpty()) folder = kova::DefaultFolder();
  QList<QUrl> places = d.sidebarUrls();
  for (const QString& place : r.places) {
    // Extra sidebar places are added only when they are existing folders, after the dialog's own
    // entries.
    if (QFileInfo(place).isDir()) places << QUrl::fromLocalFile(place);
  }
  d.setSidebarUrls(places);
  d.setDirectory(folder);
  if (!preset.isEmpty()) d.selectFile(kova::DialogStartPath(preset, folder));
  // Cancelling returns nullopt and leaves the kept folder unchanged.
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
  const QString chosen = d.selectedFiles().first();
  kova::RememberFolderOf(settings, chosen);
  return chosen;
}

class QtDialogSeam final : public UiSeam {
 public:
  void Message(const QString& text, MsgIcon icon) override {
    // Any icon other than Stop or Information shows the box without an icon.
    QMessageBox box(icon == MsgIcon::Stop ? QMessageBox::Critical
                    : icon == MsgIcon::Information ? QMessageBox::Information
                                                   : QMessageBox::NoIcon,
                    Application->Title, text, QMessageBox::Ok);
    box.exec();
  }

  bool Question(const QString& text) override {
    QMessageBox box(QMessageBox::Question, Application->Title, text, QMessageBox::NoButton);
    QPushButton* yes = box.addButton(QStringLiteral("はい(&Y)"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("いいえ(&N)"), QMessageBox::NoRole);
    // "No" is both the default and the escape button, so Enter, Esc or closing the box answers no.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
  }

  bool InputQuery(const QString& caption, const QString& prompt, QString& value) override {
    bool ok = false;
    QString v = QInputDialog::getText(nullptr, caption, prompt, QLineEdit::Normal, value, &ok);
    // On cancel, value keeps what the caller passed in.
    if (ok) value = v;
    return ok;
  }

  std::optional<QString> SaveFile(const FileDialogRequest& r) override {
    if (std::optional<SavedFile> saved = SaveFileOfType(r)) return saved->path;
    return std::nullopt;
  }

  std::optional<SavedFile> SaveFileOfType(const FileDialogRequest& r) override {
    const QString filters = QtFilter(r.filter);
    QFileDialog d(nullptr, r.title, QString(), filters);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    if (!r.overwritePrompt) d.setOption(QFileDialog::DontConfirmOverwrite);
    if (!r.defaultExt.isEmpty()) d.setDefaultSuffix(r.defaultExt);
    std::optional<QString> path = RunFileDialog(d, r.fileName, r);
    if (!path) return std::nullopt;
    // The index of the chosen filter within the converted list; with "A (*.a);;B (*.b)", choosing
    // B gives 1. A filter not found (-1), as with an empty filter string, becomes 0.
    const int type = static_cast<int>(filters.split(QStringLiteral(";;")).indexOf(d.selectedNameFilter()));
    return SavedFile{*path, std::max(type, 0)};
  }

  std::optional<QString> OpenFile(const FileDialogRequest& r) override {
    QFileDialog d(nullptr, r.title, QString(), QtFilter(r.filter));
    d.setAcceptMode(QFileDialog::AcceptOpen);
    d.setFileMode(r.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!r.defaultExt.isEmpty()) d.setDefaultSuffix(r.defaultExt);
    return RunFileDialog(d, r.fileName, r);
  }

  bool PrintDialog(QPrinter& printer, QWidget* parent) override {
    QPrintDialog d(&printer, parent);
    return d.exec() == QDialog::Accepted;
  }

  std::optional<int> ChoosePort(const QStringList& ports) override {
    QDialog d;
    d.setWindowTitle(QStringLiteral("Select Port"));
    // The layout and widgets end up owned by d, so they are destroyed with it when the function
    // returns.
    auto* layout = new QVBoxLayout(&d);
    layout->addWidget(new QLabel(QStringLiteral("The configured serial port is not valid.")));
    layout->addWidget(new QLabel(QStringLiteral("Please choose another port.")));
    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("PortsComboBox"));
    combo->addItems(ports);
    layout->addWidget(combo);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // This dialog's own button texts, whatever language Qt's buttons speak.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    layout->addWidget(buttons);
    // Cancel, or an empty port list (index -1), gives nullopt; otherwise the result is an index
    // into ports.
    if (d.exec() != QDialog::Accepted || combo->currentIndex() < 0) return std::nullopt;
    return combo->currentIndex();
  }
};

UiSeam* g_seam = nullptr;

}  // namespace

UiSeam& QtDialogs() {
  // This function-local static is built on the first call and then reused.
  static QtDialogSeam seam;
  return seam;
}

UiSeam& Ui() { return g_seam ? *g_seam : QtDialogs(); }

// g_seam does not own the seam it points to, so it must be set to another seam, or to nullptr for
// the Qt dialogs, before that seam is destroyed, as GatheringUi's destructor does.
void SetUi(UiSeam* seam) { g_seam = seam; }
