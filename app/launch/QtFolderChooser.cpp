#include "app/launch/QtFolderChooser.hpp"

#include <QFileDialog>
#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace ombrino {

QCoro::Task<std::optional<std::filesystem::path>> QtFolderChooser::chooseDirectory(std::filesystem::path start) {
  QPointer<QFileDialog> dialog = new QFileDialog(nullptr, "Ombrino", QString::fromStdString(start.string()));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  // Qt's own dialog: the desktop's may ignore the button text.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setLabelText(QFileDialog::Accept, "Choose");
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->open();
  const int result = co_await qCoro(dialog.data(), &QDialog::finished);
  if (!dialog || result != QDialog::Accepted) co_return std::nullopt;
  const auto chosen = dialog->selectedFiles();
  if (chosen.isEmpty()) co_return std::nullopt;
  co_return std::filesystem::path(chosen.front().toStdString());
}

} // namespace ombrino
