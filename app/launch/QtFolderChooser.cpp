#include "app/launch/QtFolderChooser.hpp"

#include "app/model/Async.hpp"

#include <QFileDialog>

namespace ombrino {

namespace fs = std::filesystem;

QCoro::Task<std::optional<fs::path>> QtFolderChooser::chooseDirectory(fs::path start) {
  auto* dialog = new QFileDialog(nullptr, "Ombrino", QString::fromStdString(start.string()));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  // Qt's own dialog: the desktop's may ignore the button text.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setLabelText(QFileDialog::Accept, "Choose");
  dialog->setWindowModality(Qt::ApplicationModal);
  // The answer is taken while the dialog still exists: closing deletes it, and a queued
  // wait on the dialog itself would go with it and never come back.
  OneShot<std::optional<fs::path>> answer;
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
    const auto chosen = dialog->selectedFiles();
    if (result != QDialog::Accepted || chosen.isEmpty())
      answer.resolve(std::nullopt);
    else
      answer.resolve(fs::path(chosen.front().toStdString()));
  });
  QObject::connect(dialog, &QObject::destroyed, [answer] { answer.resolve(std::nullopt); });
  dialog->open();
  co_return co_await answer.wait();
}

} // namespace ombrino
