// Extraction from real files: text files, DOCX archives built here with libzip, and PDFs written
// by hand (plain, encrypted without a user password, and locked by one).
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "documents/extract.hpp"
#include "documents/limits.hpp"
#include "pdf_fixture.hpp"
#include "support/temp_dir.hpp"

namespace {

using testsupport::TempDir;
using testsupport::write_file;

const std::string kNoText = "No readable text found. Scanned or image-only files are not supported.";
// Longer than the 40-byte floor, so when a file with this text is refused the reason is its name
// or format, not its length.
const std::string kSentence = "The quick brown fox jumps over the lazy dog.";  // 44 bytes

// A DOCX-like archive with the given entries (name -> bytes); compressed with deflate.
void write_zip(const std::filesystem::path& p, const std::map<std::string, std::string>& entries) {
  // The function returns void because the ASSERT macros need that. A failure in here ends only
  // this helper, and the calling test goes on.
  int err = 0;
  zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr) << err;
  for (const auto& [name, bytes] : entries) {
    // The final 0 tells libzip not to free the buffer. It keeps a pointer and makes no copy.
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    ASSERT_NE(src, nullptr);
    // Once added, the source belongs to the archive and must not be freed here.
    zip_int64_t idx = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(idx, 0);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 9);
  }
  ASSERT_EQ(zip_close(z), 0);  // the buffers are read here, while `entries` is alive
}

std::string body(const std::string& paragraphs) {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" +
         paragraphs + "</w:body></w:document>";
}

// The text goes in unescaped. Callers write entities such as &amp;amp; themselves, and can also
// plant bytes that are not valid UTF-8.
std::string para(const std::string& text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; }

class ExtractTest : public testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path file(const std::string& name, const std::string& bytes) {
    auto p = dir / name;
    write_file(p, bytes);
    return p;
  }
};

TEST_F(ExtractTest, TextFilesAreNormalisedWhateverTheExtensionCase) {
  // Tabs and runs of spaces become one space, indentation goes, the three blank lines in the
  // middle shrink to one, and blank lines at both ends vanish.
  const std::string raw = "\n\n\tFirst line of the notes\n    second\t\tline   here\n\n\n\nlast line\n\n";
  const std::string want = "First line of the notes\nsecond line here\n\nlast line";
  // In "e.tar.txt" only the last extension counts.
  for (const char* name : {"a.txt", "b.TXT", "c.md", "d.Md", "e.tar.txt"}) {
    auto text = documents::extract(file(name, raw));
    ASSERT_TRUE(text) << name << ": " << text.error();
    EXPECT_EQ(*text, want) << name;
  }
}

TEST_F(ExtractTest, TheFortyByteFloorCountsBytes) {
  // The floor applies to the normalised text. The third row is 45 bytes on disk but 39 once
  // trimmed, so it fails, while 20 Cyrillic letters of two bytes each reach exactly 40 and pass.
  struct Row {
    std::string text;
    bool ok;
  };
  const std::vector<Row> rows = {
      {std::string(39, 'x'), false},
      {std::string(40, 'x'), true},
      {"  " + std::string(39, 'x') + "  \n\n", false},  // white space around does not count
      {"\u0436\u0436\u0436\u0436\u0436\u0436\u0436\u0436\u0436\u0436\u0436\u0436\u0436\u0436\u0436\u0436\u0436\u0436"
       "\u0436\u0436",
       true},  // 20 two-byte letters
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto text = documents::extract(file("t" + std::to_string(i) + ".txt", rows[i].text));
    if (rows[i].ok) {
      EXPECT_TRUE(text) << i;
    } else {
      ASSERT_FALSE(text) << i;
      EXPECT_EQ(text.error(), kNoText) << i;
    }
  }
}

TEST_F(ExtractTest, UnreadableAndUnsupportedFilesFailWithTheirTexts) {
  struct Row {
    std::filesystem::path path;
    std::string error;
  };
  // The file name alone picks the reader: a name without an extension, or one that is only ".txt",
  // is refused although the content is plain text. In the first row the literal is split before
  // the "e", which would otherwise be read as another hex digit of \xE9.
  const std::vector<Row> rows = {
      {file("latin1.txt", "Caf\xE9 au lait, cr\xE8me br\xFBl\xE9" "e and more words here"), "The text is not valid UTF-8."},
      {dir / "absent.txt", "No such file or directory"},
      {dir / "absent.docx", "No such file or directory"},
      {file("README", kSentence), "Unsupported file type. Use PDF or DOCX."},
      {file("notes.rtf", kSentence), "Unsupported file type. Use PDF or DOCX."},
      {file(".txt", kSentence), "Unsupported file type. Use PDF or DOCX."},
      {file("notes.t\xFFxt", kSentence), "Unsupported file type. Use PDF or DOCX."},
      {file("plain.docx", kSentence), "Not a valid DOCX file: Not a zip archive"},
  };
  for (const auto& row : rows) {
    auto text = documents::extract(row.path);
    ASSERT_FALSE(text) << row.path;
    EXPECT_EQ(text.error(), row.error) << row.path;
  }
}

TEST_F(ExtractTest, HugeTextIsRefused) {
  auto sparse = file("huge.txt", "");
  // Growing the empty file this way sets its size to one byte past the limit without writing any
  // data.
  ASSERT_EQ(::truncate(sparse.c_str(), static_cast<off_t>(documents::kMaxTextFileBytes + 1)), 0);
  // A device has no size to look at beforehand: the read itself stops at the limit.
  auto endless = dir / "zero.md";
  // The link lends the device an accepted extension.
  std::filesystem::create_symlink("/dev/zero", endless);
  for (const auto& p : {sparse, endless}) {
    auto text = documents::extract(p);
    ASSERT_FALSE(text) << p;
    EXPECT_EQ(text.error(), "The file is too large to read (the limit is 32 MB).") << p;
  }
}

TEST_F(ExtractTest, DocxBodyBecomesLines) {
  auto p = dir / "cv.Docx";
  write_zip(p, {{"[Content_Types].xml", "<Types/>"},
                {"word/document.xml",
                 body(para("Jane Doe &amp; Partners") + "<w:p></w:p>" +
                      "<w:p><w:r><w:t>Skills:</w:t><w:tab/><w:t>C++</w:t><w:br/><w:t>Go &lt;3</w:t></w:r></w:p>" +
                      "<w:p/>" + para("Ten years of building compilers &amp;lt; tools"))}});
  auto text = documents::extract(p);
  ASSERT_TRUE(text) << text.error();
  // An empty paragraph written as a pair of tags gives the blank line, while the self-closed one
  // adds nothing. The tab ends up as a space and the break as a new line. Entities are decoded
  // once only, so the doubly escaped one stays as "&lt;".
  EXPECT_EQ(*text, "Jane Doe & Partners\n\nSkills: C++\nGo <3\nTen years of building compilers &lt; tools");
}

TEST_F(ExtractTest, DocxFailures) {
  // A proper archive, only without word/document.xml.
  auto no_body = dir / "no_body.docx";
  write_zip(no_body, {{"word/styles.xml", "<w:styles/>"}, {"docProps/core.xml", "<core/>"}});
  auto latin1 = dir / "latin1.docx";
  write_zip(latin1, {{"word/document.xml", body(para("Caf\xE9 cr\xE8me and enough words to pass"))}});
  auto thin = dir / "thin.docx";
  write_zip(thin, {{"word/document.xml", body(para("Short.") + "<w:p/><w:p></w:p>")}});
  // The signature of a zip entry followed by zeros: it looks like an archive at the start, but has
  // no directory at its end.
  auto truncated = file("truncated.docx", std::string("PK\x03\x04", 4) + std::string(40, '\0'));

  struct Row {
    std::filesystem::path path;
    std::string error;
  };
  for (const auto& row : std::vector<Row>{{no_body, "DOCX is missing its document body."},
                                          {latin1, "The text is not valid UTF-8."},
                                          {thin, kNoText}}) {
    auto text = documents::extract(row.path);
    ASSERT_FALSE(text) << row.path;
    EXPECT_EQ(text.error(), row.error) << row.path;
  }
  // Only the start of the message is compared, so the archive reader's reason may be worded in
  // different ways.
  auto text = documents::extract(truncated);
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().starts_with("Not a valid DOCX file: ")) << text.error();
}

TEST_F(ExtractTest, DocxBodyThatUnpacksPastTheCapIsRefused) {
  // About 64 MiB of repeated paragraphs packs into well under a megabyte.
  const std::string unit = para("again and again");
  std::string huge;
  // The loop stops at the first paragraph past the cap, so it overshoots by at most one unit and
  // this reservation is enough.
  huge.reserve(documents::kMaxDocxBodyBytes + unit.size());
  while (huge.size() <= documents::kMaxDocxBodyBytes) huge += unit;
  auto p = dir / "bomb.docx";
  write_zip(p, {{"word/document.xml", huge}});
  // The archive is already written, so the big string can go before extraction needs memory of its
  // own.
  huge.clear();
  huge.shrink_to_fit();
  // The packed file is under 4 MiB, so its size on disk gives no hint of the limit being passed;
  // the unpacked bytes have to be counted.
  EXPECT_LT(std::filesystem::file_size(p), 4u << 20);

  auto text = documents::extract(p);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "The document holds too much text to read (the limit is 64 MB).");
}

TEST_F(ExtractTest, DocxTextIsCappedLikeATextFile) {
  // Paragraphs of 1,023 letters give 1,024 bytes of text each, the line break included.
  const std::string unit = para(std::string(1023, 'x'));
  // This many paragraphs fill the cap exactly, counting the last line break, and the extra "y"
  // then goes past it. The tags add 33 bytes to each paragraph, 1,056 in all, which keeps the XML
  // below its own larger cap, so the text limit is the one under test.
  const std::size_t at_cap = documents::kMaxTextFileBytes / 1024;
  struct Row {
    std::string extra;  // after `at_cap` paragraphs
    bool ok;
  };
  for (const auto& row : std::vector<Row>{{"", true}, {para("y"), false}}) {
    std::string paragraphs;
    paragraphs.reserve(at_cap * unit.size() + row.extra.size());
    for (std::size_t i = 0; i < at_cap; ++i) paragraphs += unit;
    paragraphs += row.extra;
    auto p = dir / (row.ok ? "at_cap.docx" : "past_cap.docx");
    write_zip(p, {{"word/document.xml", body(paragraphs)}});
    auto text = documents::extract(p);
    if (row.ok) {
      ASSERT_TRUE(text) << text.error();
      EXPECT_EQ(text->size(), documents::kMaxTextFileBytes - 1);  // the last line break is trimmed
    } else {
      ASSERT_FALSE(text);
      EXPECT_EQ(text.error(), "The file is too large to read (the limit is 32 MB).");
    }
  }
}

TEST_F(ExtractTest, PdfPagesAreRead) {
  auto p = file("report.PDF", fixture::make_pdf({{"Quarterly report for the team", "Revenue   grew   strongly"},
                                                 {"Second page with more words"}}));
  auto text = documents::extract(p);
  ASSERT_TRUE(text) << text.error();
  EXPECT_NE(text->find("Quarterly report for the team"), std::string::npos) << *text;
  // Runs of spaces collapse here as they do in text files. The checks search for phrases and do
  // not compare the whole text, so they leave the reader's line layout open.
  EXPECT_NE(text->find("Revenue grew strongly"), std::string::npos) << *text;
  EXPECT_NE(text->find("Second page with more words"), std::string::npos) << *text;
  EXPECT_LT(text->find("Revenue"), text->find("Second page")) << *text;
}

TEST_F(ExtractTest, EncryptedPdfWithoutUserPasswordIsDecrypted) {
  // extract() takes only a path, so there is no way to hand it a password; encryption by itself
  // must not stop it.
  auto p = file("open.pdf", fixture::make_pdf({{"Encrypted, but openable by anyone at all"}}, fixture::PdfLock{"", "owner-secret"}));
  auto text = documents::extract(p);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "Encrypted, but openable by anyone at all");
}

TEST_F(ExtractTest, PdfFailures) {
  struct Row {
    std::filesystem::path path;
    std::string error_prefix;
  };
  // A missing PDF gets the same prefix as a damaged one, unlike a missing text or DOCX file, which
  // reports the system's message alone. The last row has two pages without any lines and loads
  // well, so it fails for lack of text.
  const std::vector<Row> rows = {
      {file("locked.pdf", fixture::make_pdf({{"Secret text that must not be read here"}}, fixture::PdfLock{"user-pw", "owner-pw"})),
       "Could not read PDF: "},
      {file("garbage.pdf", "this is not a PDF file at all, only some plain words"), "Could not read PDF: "},
      {dir / "absent.pdf", "Could not read PDF: "},
      {file("empty.pdf", ""), "Could not read PDF: "},
      {file("scanned.pdf", fixture::make_pdf({{}, {}})), kNoText},
  };
  for (const auto& row : rows) {
    auto text = documents::extract(row.path);
    // The streamed part is evaluated only when the assertion fails, that is, when there is a text
    // to dereference.
    ASSERT_FALSE(text) << row.path << " gave: " << *text;
    EXPECT_TRUE(text.error().starts_with(row.error_prefix)) << row.path << ": " << text.error();
    // For load failures a reason has to follow the prefix. The no-text message is complete as it
    // stands.
    if (row.error_prefix != kNoText) {
      EXPECT_GT(text.error().size(), row.error_prefix.size()) << row.path;
    }
  }
  // The indexes refer to the order of the table above: row 0 is the locked file and row 1 the
  // garbage.
  EXPECT_EQ(documents::extract(rows[0].path).error(), "Could not read PDF: the document is protected by a password");
  // The reader's own text, without its message category.
  EXPECT_EQ(documents::extract(rows[1].path).error(), "Could not read PDF: Couldn't read xref table");
}

TEST_F(ExtractTest, PdfLoadsFromManyThreadsKeepTheirOwnErrors) {
  auto good = file("good.pdf", fixture::make_pdf({{"A perfectly ordinary page of plain text."}}));
  // It has a PDF header, so it fails later than a file that is not a PDF at all.
  auto bad = file("bad.pdf", "%PDF-1.4\nnothing useful follows in this file\n");
  auto locked = file("locked.pdf", fixture::make_pdf({{"Locked words nobody should read"}}, fixture::PdfLock{"pw", "pw"}));
  std::vector<std::future<void>> jobs;
  for (int t = 0; t < 6; ++t) {
    // The thread number is copied because the loop changes it. The paths are taken by reference,
    // which holds because they are declared before `jobs`, and futures from std::async wait for
    // their thread when destroyed.
    jobs.push_back(std::async(std::launch::async, [&, t] {
      for (int i = 0; i < 15; ++i) {
        // Shifting by the thread number makes neighbouring threads load different kinds at the
        // same time, so an error kept in shared state would show up in the wrong result. Over 6
        // threads and 15 rounds each kind is loaded 30 times.
        switch ((t + i) % 3) {
          case 0: {
            auto r = documents::extract(good);
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(*r, "A perfectly ordinary page of plain text.");
            break;
          }
          case 1: {
            auto r = documents::extract(bad);
            ASSERT_FALSE(r);
            EXPECT_TRUE(r.error().starts_with("Could not read PDF: ")) << r.error();
            break;
          }
          default: {
            auto r = documents::extract(locked);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), "Could not read PDF: the document is protected by a password");
          }
        }
      }
    }));
  }
  for (auto& j : jobs) j.get();
}

TEST(PickTest, FiltersByKind) {
  auto doc = documents::filter_for_kind("document");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->label, "Documents");
  EXPECT_EQ(doc->extensions, (std::vector<std::string>{"pdf", "docx", "txt", "md"}));
  auto cv = documents::filter_for_kind("resume");
  ASSERT_TRUE(cv);
  EXPECT_EQ(cv->label, "Resume");
  EXPECT_EQ(cv->extensions, (std::vector<std::string>{"pdf", "docx"}));
  // Kinds are matched exactly, so "Document" with a capital letter is unknown, and the error
  // repeats the text it was given.
  for (const char* kind : {"image", "Document", ""}) {
    auto other = documents::filter_for_kind(kind);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), std::string("Unknown file kind: ") + kind);
  }
  // Each letter becomes a class of its two cases, so one pattern covers "docx", "DOCX" and "Docx".
  EXPECT_EQ(documents::any_case_pattern("docx"), "*.[dD][oO][cC][xX]");
  EXPECT_EQ(documents::any_case_pattern("md"), "*.[mM][dD]");
}

TEST(PickTest, PickedFileGivesNameAndTextInOrder) {
  TempDir dir;
  auto p = dir / "Meeting notes.md";
  write_file(p, "# Agenda\n\n\n- budget   review\n- " + kSentence + "\n");
  auto filter = documents::filter_for_kind("document");
  auto picked = documents::extract_picked(p, *filter);
  ASSERT_TRUE(picked) << picked.error();
  // The name keeps its extension but not its folder, and the text has been normalised. Comparing
  // the dumped string also fixes the order of the keys.
  EXPECT_EQ(documents::to_json(*picked).dump(),
            R"({"name":"Meeting notes.md","text":"# Agenda\n\n- budget review\n- )" + kSentence + R"("})");

  auto odd = dir / "r\xE9sum\xE9.txt";
  write_file(odd, kSentence);
  auto named = documents::extract_picked(odd, *filter);
  ASSERT_TRUE(named) << named.error();
  // Each byte that is not valid UTF-8 is replaced in the name given out, as JSON needs valid text,
  // while the file itself is still opened by its real name.
  EXPECT_EQ(named->name, "r\uFFFDsum\uFFFD.txt");

  auto missing = documents::extract_picked(dir / "gone.pdf", *filter);
  ASSERT_FALSE(missing);
  // The extraction error is passed on with its prefix intact.
  EXPECT_TRUE(missing.error().starts_with("Could not read PDF: "));
}

}  // namespace
