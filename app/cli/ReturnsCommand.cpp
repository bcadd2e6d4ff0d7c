#include "app/cli/Commands.hpp"
#include "app/entry/CommandLine.hpp"
#include "app/launch/Services.hpp"
#include "app/pdf/PdfModule.hpp"

#include "core/base/DubaiTime.hpp"
#include "core/base/JsonDecode.hpp"
#include "core/base/KobaluneError.hpp"
#include "core/base/RawFile.hpp"
#include "core/returns/ReturnLedger.hpp"
#include "core/returns/ReturnWatcher.hpp"
#include "platform/linux/InotifyFileEventStream.hpp"
#include "platform/linux/LinuxFileSystem.hpp"

#include <nlohmann/json.hpp>

#include <csignal>
#include <iostream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sstream>

namespace ombrino::cli {
namespace {

namespace fs = std::filesystem;

std::string pageList(const std::vector<int64_t>& pages) {
  std::string text;
  for (auto page : pages) text += (text.empty() ? "" : ", ") + std::to_string(page);
  return text;
}

// One line per return: when it was seen, where it is, what was marked.
std::string returnLine(const ReturnedDocument& document) {
  std::string marks = document.isCommented() ? "marked pages " + pageList(document.annotatedPages) : "no marks";
  return DubaiTime::stamp(document.detectedAt) + "  " + document.fileURL.string() + "  " +
         std::to_string(document.pageCount) + (document.pageCount == 1 ? " page, " : " pages, ") + marks;
}

// One file's result, true when it could be inspected. A file that cannot be read or is no
// PDF is named on stderr; with --json its line says so too, so that every file given has
// its line.
bool inspectFile(const fs::path& given, const CommonOptions& options) {
  const fs::path file = fs::absolute(given);
  std::optional<AnnotationInspector::Inspection> inspection;
  std::string problem;
  if (auto opened = RawFile::openForReading(file); !opened.descriptor.valid())
    problem = "cannot be read: " + RawFile::errorText(opened.error);
  else if (!(inspection = pdfModule().inspectFile(file)))
    problem = KobaluneError::manifestCorrupt(file.string()).errorDescription();
  if (!inspection) {
    std::cerr << "ombrino: " << file.string() << ": " << problem << "\n";
    if (options.json) std::cout << nlohmann::json{{"fileURL", fileURLString(file)}, {"error", problem}}.dump() << "\n";
    return false;
  }
  const auto& [ours, returned] = *inspection;
  if (options.json) {
    auto json = encodeReturnedDocument(returned);
    json["isKobaluneDocument"] = ours;
    std::cout << json.dump() << "\n";
    return true;
  }
  std::cout << file.string() << "\n"
            << "  Ombrino PDF:  " << (ours ? "yes" : "no") << "\n"
            << "  pages:        " << returned.pageCount << "\n"
            << "  session:      " << (returned.sessionID ? returned.sessionID->text() : "none") << "\n"
            << "  marked pages: " << (returned.isCommented() ? pageList(returned.annotatedPages) : "none") << "\n";
  return true;
}

// Each file in the order given; fails when any of them could not be inspected.
int inspectFiles(const std::vector<std::string>& files, const CommonOptions& options) {
  bool allInspected = true;
  for (const auto& file : files) allInspected = inspectFile(file, options) && allInspected;
  return allInspected ? 0 : 1;
}

int listReturns(const CommonOptions& options) {
  // Takes no lock and writes nothing: it only reads, and the one writer replaces the ledger
  // file whole. A damaged ledger is the owner's to set aside.
  Services services(options.root);
  std::vector<ReturnedDocument> all;
  try {
    all = ReturnLedger::readOnly(services.root(), services.fileSystem()).all();
  } catch (const JsonDecodeError& error) {
    std::cerr << "ombrino: " << (services.root() / "returns.json").string() << " cannot be read (" << error.what()
              << "); Ombrino sets it aside the next time it runs\n";
    return 1;
  }
  if (options.json) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& document : all) array.push_back(encodeReturnedDocument(document));
    std::cout << array.dump() << "\n";
    return 0;
  }
  if (all.empty()) std::cout << "No returned PDFs yet.\n";
  for (const auto& document : all) std::cout << returnLine(document) << "\n";
  return 0;
}

int watchFolder(const fs::path& folder, const CommonOptions& options) {
  // Blocked before any thread starts, so every thread inherits the mask and the
  // signals are taken only by sigwait below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  Services services(options.root);
  // The ledger is loaded once and rewritten whole: a second writer would drop records.
  const auto lock = services.lockStorageRoot(StorageRootLock::Hold::lasting);
  auto ledger = std::make_shared<ReturnLedger>(services.root(), services.fileSystem());
  InotifyFileEventStreams streams;
  ReturnWatcher watcher(fs::absolute(folder), ledger, services.fileSystem(), streams,
                        [](const fs::path& file) { return pdfModule().readReturn(file); });
  std::mutex output;
  bool json = options.json;
  try {
    watcher.start([&output, json](const std::vector<ReturnedDocument>& accepted) {
      std::lock_guard guard(output);
      for (const auto& document : accepted)
        std::cout << (json ? encodeReturnedDocument(document).dump() : returnLine(document)) << std::endl;
    });
  } catch (const KobaluneError& error) {
    std::cerr << "ombrino: " << error.errorDescription() << "\n";
    return 1;
  }
  int received = 0;
  sigwait(&signals, &received);
  watcher.stop();
  return 0;
}

} // namespace

void addReturnsCommand(CLI::App& app, std::optional<int>& exitCode) {
  auto inspectOptions = std::make_shared<CommonOptions>();
  auto inspectPaths = std::make_shared<std::vector<std::string>>();
  auto* inspect = app.add_subcommand(
      "inspect", "Tell whether each PDF is ours, its pages, session and marked pages (with --json, one line each)");
  inspect->add_option("files", *inspectPaths, "The PDFs to inspect")->required();
  addCommonOptions(*inspect, *inspectOptions, /*withRoot=*/false);
  inspect->callback([&exitCode, inspectOptions, inspectPaths] {
    exitCode = guarded([&] { return inspectFiles(*inspectPaths, *inspectOptions); });
  });

  auto returnsOptions = std::make_shared<CommonOptions>();
  auto* returns = app.add_subcommand("returns", "List the returned PDFs in the ledger, newest first");
  addCommonOptions(*returns, *returnsOptions);
  returns->callback([&exitCode, returnsOptions] { exitCode = guarded([&] { return listReturns(*returnsOptions); }); });

  auto watchOptions = std::make_shared<CommonOptions>();
  auto watchPath = std::make_shared<std::string>();
  auto* watch = app.add_subcommand("watch", "Watch a folder and print each returned PDF as it is recorded");
  watch->add_option("folder", *watchPath, "The folder returned PDFs arrive in")->required();
  addCommonOptions(*watch, *watchOptions);
  watch->callback([&exitCode, watchOptions, watchPath] {
    exitCode = guarded([&] { return watchFolder(*watchPath, *watchOptions); });
  });
}

} // namespace ombrino::cli
