/*
 * Implements compose. It reads session.json from a session folder, decodes it into a
 * CaptureSession, has the PDF module write the captures into the output file, and reports the page
 * count. readManifest enforces the size cap before reading, and captureFile keeps every capture
 * path inside the folder. Any decoding failure becomes a manifest-corrupt error that names
 * session.json.
 */
#include "app/cli/Commands.hpp"
#include "app/entry/CommandLine.hpp"
#include "app/pdf/PdfModule.hpp"

#include "core/base/DubaiTime.hpp"
#include "core/base/KobaluneError.hpp"
#include "core/base/RawFile.hpp"
#include "core/spool/CaptureSession.hpp"

#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

namespace ombrino::cli {
namespace {

struct ComposeOptions {
  CommonOptions common;
  std::string sessionFolder;
  std::string output;
  std::optional<std::string> title;
};

// On error, file_size returns uintmax_t(-1), which would exceed the cap, hence the !error test. In
// that case the size check is skipped and readFile reports the problem instead.
std::string readManifest(const std::filesystem::path& file) {
  // As the app does: a manifest past the cap is damaged, not read into memory.
  if (std::error_code error; std::filesystem::file_size(file, error) > maxManifestBytes && !error)
    throw KobaluneError::manifestCorrupt(file.string());
  std::string bytes;
  if (int error = RawFile::readFile(file, bytes); error != 0)
    throw std::runtime_error("cannot read " + file.string() + ": " + RawFile::errorText(error));
  return bytes;
}

// A manifest names files inside its own folder; any other path is not a capture of it.
std::filesystem::path captureFile(const std::filesystem::path& folder, const Capture& capture) {
  const std::filesystem::path name(capture.fileName);
  // Rejects names with any directory part, such as "sub/a.png" or "../a.png", whose filename()
  // differs from the whole. It also rejects the bare "." and "..", which filename() leaves
  // unchanged.
  if (capture.fileName.empty() || name != name.filename() || name == "." || name == "..") {
    throw std::invalid_argument("capture file name outside the session folder");
  }
  return folder / name;
}

int runCompose(const ComposeOptions& options) {
  const std::filesystem::path folder(options.sessionFolder);
  const auto manifestPath = folder / "session.json";
  const auto bytes = readManifest(manifestPath);
  CaptureSession session;
  try {
    // Any exception from decoding, not only a JSON one, is reported as a corrupt manifest that
    // names the file.
    session = decodeManifest(bytes);
  } catch (const std::exception&) {
    throw KobaluneError::manifestCorrupt(manifestPath.string());
  }

  // The default title is "Ombrino – " followed by the stamp of the session's createdAt, not the
  // current time, so composing the same folder again gives the same title.
  const std::string title = options.title.value_or("Ombrino \u2013 " + DubaiTime::stamp(session.createdAt));
  // The path resolver is handed over as a lambda, so every capture's path passes through
  // captureFile's checks.
  const auto pages = pdfModule().compose(
      session, [&folder](const Capture& capture) { return captureFile(folder, capture); }, title, options.output);

  if (options.common.json) {
    std::cout << nlohmann::json{{"pageCount", pages}, {"path", options.output}, {"title", title}}.dump() << "\n";
  } else {
    // Picks the singular only for exactly one page: "Wrote 1 page", otherwise e.g. "Wrote 3
    // pages".
    std::cout << "Wrote " << pages << (pages == 1 ? " page" : " pages") << " to " << options.output << "\n";
  }
  return 0;
}

} // namespace

void addComposeCommand(CLI::App& app, std::optional<int>& exitCode) {
  auto options = std::make_shared<ComposeOptions>();
  auto* command = app.add_subcommand("compose", "Make the PDF of a session folder (spool or archive) again");
  command->add_option("SESSION_FOLDER", options->sessionFolder, "Folder holding session.json and the PNGs")->required();
  command->add_option("-o,--output", options->output, "Where to write the PDF")->required();
  command->add_option_function<std::string>(
      "--title", [options](const std::string& text) { options->title = text; },
      "Document title (default: \"Ombrino \u2013 \" and the session's creation time)");
  addCommonOptions(*command, options->common, false);
  // options is captured as a shared_ptr copy, keeping the parsed values alive for the callback.
  command->callback([options, &exitCode] { exitCode = guarded([options] { return runCompose(*options); }); });
}

} // namespace ombrino::cli
