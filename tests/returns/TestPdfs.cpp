// Builds the PDFs the return tests read. Each starts from a document made by composeSession for
// its page count and session, composed once and cached for the process. makePdf returns those
// bytes unchanged when the spec matches them. Otherwise it loads them with qpdf, sets per-page
// /Annots, rewrites the Info /Creator and /Subject, and writes them out again with object streams
// or encryption as asked. deeplyNestedPageTree writes a minimal PDF by hand around a chain of
// /Pages nodes, and appendAnnotations adds annotations to an existing file as an incremental
// update.
#define POINTERHOLDER_TRANSITION 4
#include "tests/returns/TestPdfs.hpp"

#include "tests/support/ComposedPdf.hpp"
#include "tests/support/TempDir.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace ombrino::test {
namespace {

// {100, 100, 100, 150} becomes "[100 100 100 150]".
std::string rectText(const std::array<double, 4>& r) {
  std::ostringstream out;
  out << "[" << r[0] << " " << r[1] << " " << r[2] << " " << r[3] << "]";
  return out.str();
}

// Comparing the optional subtype with a literal is false when the subtype is absent. Only /Text
// and /FreeText get /Contents.
std::string annotationText(const TestAnnotation& a) {
  std::string text = "<< /Type /Annot";
  if (a.subtype) text += " /Subtype " + *a.subtype;
  if (a.rect) text += " /Rect " + rectText(*a.rect);
  if (a.subtype == "/Text" || a.subtype == "/FreeText") text += " /Contents (looks fine)";
  return text + " >>";
}

// For ASCII input only: a byte-order mark, then a zero byte before each character, so "ab" becomes
// FE FF 00 61 00 62.
std::string utf16Text(const std::string& ascii) {
  std::string bytes = "\xFE\xFF";
  for (char c : ascii) {
    bytes.push_back('\0');
    bytes.push_back(c);
  }
  return bytes;
}

const Uuid defaultSession = *Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");

// The composer's document for a page count and session, composed once per test process.
const std::string& composed(int pages, const Uuid& sessionID) {
  static std::mutex mutex;
  static std::map<std::pair<int, Uuid>, std::string> documents;
  // Several threads may share the cache. operator[] inserts an empty string for a new key, and
  // empty means not yet composed. Map nodes do not move, so the returned reference stays valid.
  std::lock_guard guard(mutex);
  auto& bytes = documents[{pages, sessionID}];
  if (bytes.empty()) {
    TempDir dir;
    composeSession(dir / "composed.pdf", pages, sessionID, dir.path());
    bytes = readFile(dir / "composed.pdf");
  }
  return bytes;
}

} // namespace

std::string makePdf(const TestPdf& spec) {
  // The composer writes the lower-case session id; other texts are put in afterwards.
  const auto sessionID = spec.subject ? Uuid::parse(*spec.subject).value_or(defaultSession) : defaultSession;
  const std::string& original = composed(spec.pages, sessionID);
  // Cached bytes are returned as they are only when Creator is "Ombrino", Subject is the
  // lower-case id written as a plain string, and nothing else is asked for.
  const bool composerInfo = spec.creator == "Ombrino" && spec.subject == sessionID.lowerText() && !spec.subjectAsUtf16;
  if (composerInfo && spec.annotations.empty() && spec.rawAnnots.empty() && !spec.objectStreams && !spec.userPassword)
    return original;

  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.processMemoryFile("composed.pdf", original.data(), original.size());
  auto pages = pdf.getAllPages();
  for (const auto& [n, list] : spec.annotations) {
    auto annots = QPDFObjectHandle::newArray();
    for (const auto& a : list) annots.appendItem(pdf.makeIndirectObject(QPDFObjectHandle::parse(annotationText(a))));
    // n is 1-based, and at() throws for a page that does not exist. The whole /Annots array is
    // replaced, with each annotation as an indirect object.
    pages.at(size_t(n - 1)).replaceKey("/Annots", annots);
  }
  // Raw text is parsed as is, so a page can be given an /Annots that is not an array.
  for (const auto& [n, text] : spec.rawAnnots)
    pages.at(size_t(n - 1)).replaceKey("/Annots", QPDFObjectHandle::parse(text));

  // As an app that re-saves the document may relabel it.
  auto info = pdf.getTrailer().getKey("/Info");
  // An absent creator removes the key, and "Ombrino" leaves the composer's value.
  if (!spec.creator)
    info.removeKey("/Creator");
  else if (*spec.creator != "Ombrino")
    info.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString(*spec.creator));
  if (!spec.subject)
    info.removeKey("/Subject");
  else if (spec.subjectAsUtf16)
    info.replaceKey("/Subject", QPDFObjectHandle::newString(utf16Text(*spec.subject)));
  else if (*spec.subject != sessionID.lowerText())
    info.replaceKey("/Subject", QPDFObjectHandle::newUnicodeString(*spec.subject));

  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  // A fixed ID makes the output repeatable; encryption turns it off again.
  writer.setStaticID(true);
  writer.setDecodeLevel(qpdf_dl_none); // the images go through unchanged
  writer.setObjectStreamMode(spec.objectStreams ? qpdf_o_generate : qpdf_o_disable);
  if (spec.userPassword) {
    writer.setStaticID(false);
    // R6 encryption with the spec's user password and "owner" as owner password.
    writer.setR6EncryptionParameters(spec.userPassword->c_str(), "owner", true, true, true, true, true, true,
                                     qpdf_r3p_full, true);
  }
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

void writePdf(const std::filesystem::path& file, const TestPdf& spec) { writeFile(file, makePdf(spec)); }

// Object 1 is the catalog, objects 2 to depth + 1 are /Pages nodes each with one kid, and depth +
// 2 is the single page.
std::string deeplyNestedPageTree(int depth) {
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  auto add = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj " + body + " endobj\n";
  };
  add("<< /Type /Catalog /Pages 2 0 R >>");
  for (int level = 0; level < depth; ++level)
    add("<< /Type /Pages /Kids [" + std::to_string(offsets.size() + 2) + " 0 R] /Count 1 >>");
  add("<< /Type /Page /MediaBox [0 0 595.28 841.89] >>");
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    // Each cross-reference entry is a ten-digit offset, generation and flag in 20 bytes.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer << /Root 1 0 R /Size " + std::to_string(offsets.size() + 1) + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Reads the file, numbers new annotation objects from the trailer's /Size, and rewrites each
// touched page under its own object number with its old annotations kept. It then appends a
// cross-reference section whose trailer points back through /Prev.
void appendAnnotations(const std::filesystem::path& file,
                       const std::map<int, std::vector<TestAnnotation>>& annotations) {
  std::string original = readFile(file);
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.processMemoryFile(file.c_str(), original.data(), original.size());
  auto pages = pdf.getAllPages();
  auto trailer = pdf.getTrailer();
  int next = int(trailer.getKey("/Size").getIntValue());

  auto startxref = original.rfind("startxref");
  if (startxref == std::string::npos) throw std::runtime_error("no startxref in " + file.string());
  // +9 skips the keyword; stol skips the newline and reads the old cross-reference offset.
  long previous = std::stol(original.substr(startxref + 9));

  // Makes sure the update starts on a fresh line.
  std::string update = original.back() == '\n' ? "" : "\n";
  std::map<int, size_t> offsets; // object number -> offset
  auto add = [&](int number, const std::string& body) {
    // The offset counts from the start of the final file: the original bytes plus the update so
    // far.
    offsets[number] = original.size() + update.size();
    update += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  };
  for (const auto& [pageNumber, list] : annotations) {
    auto page = pages.at(size_t(pageNumber - 1));
    std::string annots = "[";
    auto existing = page.getKey("/Annots");
    if (existing.isArray()) {
      for (int i = 0; i < existing.getArrayNItems(); ++i) annots += existing.getArrayItem(i).unparse() + " ";
    }
    for (const auto& a : list) {
      int number = next++;
      add(number, annotationText(a));
      annots += std::to_string(number) + " 0 R ";
    }
    annots += "]";
    std::string dictionary = "<<";
    for (const auto& key : page.getKeys())
      if (key != "/Annots") dictionary += " " + key + " " + page.getKey(key).unparse();
    // Writing the page again under its own object number lets the new cross-reference entry take
    // the place of the old one.
    add(page.getObjectID(), dictionary + " /Annots " + annots + " >>");
  }

  size_t xref = original.size() + update.size();
  update += "xref\n0 1\n0000000000 65535 f \n";
  // Each object gets its own one-entry subsection, and entry 0 is repeated as the free head.
  for (const auto& [number, offset] : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    update += std::to_string(number) + " 1\n" + line;
  }
  // /Size becomes one past the highest new object number.
  update += "trailer\n<< /Size " + std::to_string(next) + " /Root " + trailer.getKey("/Root").unparse();
  if (trailer.hasKey("/Info")) update += " /Info " + trailer.getKey("/Info").unparse();
  if (trailer.hasKey("/ID")) update += " /ID " + trailer.getKey("/ID").unparse();
  update += " /Prev " + std::to_string(previous) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  writeFile(file, original + update);
}

} // namespace ombrino::test
