/*
 * Builds a whole PDF in memory and returns it as one string. make_pdf first fills a list of object
 * bodies in which index i holds object number i + 1, then writes them out in that order, noting
 * the byte offset of each for the cross-reference table. With a lock, the owner entry comes first,
 * the file key is derived from it, and the user entry is made with that key. Content streams are
 * then encrypted one by one, each under a key of its own drawn from the file key and the object
 * number.
 */
#include "pdf_fixture.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace fixture {

namespace {

const unsigned char kPad[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

std::string md5(const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!EVP_Digest(data.data(), data.size(), out, &n, EVP_md5(), nullptr)) throw std::runtime_error("md5");
  return std::string(reinterpret_cast<char*>(out), n);
}

// RC4 is its own inverse, so the same call encrypts and decrypts, and the output is as long as the
// input. The key must not be empty, since its size is a divisor below; the callers pass 5 or 10
// bytes.
std::string rc4(const std::string& key, const std::string& data) {
  std::array<unsigned char, 256> s;
  for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xFF;
    std::swap(s[i], s[j]);
  }
  std::string out(data.size(), '\0');
  for (std::size_t k = 0, i = 0, j = 0; k < data.size(); ++k) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    out[k] = static_cast<char>(data[k] ^ s[(s[i] + s[j]) & 0xFF]);
  }
  return out;
}

// The result is exactly 32 bytes: a longer password is cut, a shorter one is filled from the start
// of kPad. "abc" takes 29 pad bytes, and an empty password becomes the whole pad.
std::string padded(const std::string& pw) {
  std::string p = pw.substr(0, 32);
  p.append(reinterpret_cast<const char*>(kPad), 32 - p.size());
  return p;
}

std::string hex(const std::string& bytes) {
  std::string out = "<";
  char b[3];
  // Taking each byte as unsigned keeps 0x80 and above from being sign-extended, which would print
  // eight digits instead of two.
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out + ">";
}

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    // Parentheses delimit a PDF string and the backslash escapes, so all three need a backslash in
    // front: "a(b" becomes "a\(b".
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string make_pdf(const std::vector<std::vector<std::string>>& pages, const std::optional<PdfLock>& lock) {
  const int n = static_cast<int>(pages.size());
  // Objects: 1 catalog, 2 page tree, 3 font, then per page a page and its content; last the
  // encryption dictionary.
  std::vector<std::string> objects(3 + 2 * n);
  const std::string id = "0123456789abcdef";
  const int perms = -4;

  std::string key;
  std::string o_entry, u_entry;
  if (lock) {
    // Without an owner password the user password takes its place, so the owner entry can still be
    // computed.
    const std::string owner = lock->owner_password.empty() ? lock->user_password : lock->owner_password;
    o_entry = rc4(md5(padded(owner)).substr(0, 5), padded(lock->user_password));
    std::string perm_bytes(4, '\0');
    // The permissions go in low byte first: -4 gives FC FF FF FF.
    for (int i = 0; i < 4; ++i) perm_bytes[i] = static_cast<char>((static_cast<std::uint32_t>(perms) >> (8 * i)) & 0xFF);
    // A reader repeats this digest to get the key, so the order of the parts matters, and the id
    // must be the one written to the trailer's /ID.
    key = md5(padded(lock->user_password) + o_entry + perm_bytes + id).substr(0, 5);
    u_entry = rc4(key, std::string(reinterpret_cast<const char*>(kPad), 32));
  }

  std::string kids;
  for (int p = 0; p < n; ++p) kids += std::to_string(4 + 2 * p) + " 0 R ";
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>";
  objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  for (int p = 0; p < n; ++p) {
    // With two pages, the pages are objects 4 and 6, their contents 5 and 7, and the encryption
    // dictionary is 8.
    const int page_obj = 4 + 2 * p, content_obj = page_obj + 1;
    objects[page_obj - 1] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                            std::to_string(content_obj) + " 0 R >>";
    std::string content;
    if (!pages[p].empty()) {
      content = "BT /F1 12 Tf 14 TL 72 720 Td";
      for (const auto& line : pages[p]) content += " (" + escape(line) + ") Tj T*";
      content += " ET";
    } else {
      content = "0 0 1 rg 72 72 200 200 re f";  // a filled square: a page with no text layer
    }
    if (lock) {
      // The object number goes in as three bytes, low byte first, followed by two zero bytes for
      // generation 0. Object 5 adds 05 00 00 00 00 to the 5-byte file key, and the digest is cut
      // to 10 bytes.
      std::string object_key = key;
      object_key += static_cast<char>(content_obj & 0xFF);
      object_key += static_cast<char>((content_obj >> 8) & 0xFF);
      object_key += static_cast<char>((content_obj >> 16) & 0xFF);
      object_key += std::string(2, '\0');
      content = rc4(md5(object_key).substr(0, 10), content);
    }
    objects[content_obj - 1] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
  }
  if (lock) {
    // It has to be pushed last, because the trailer's /Encrypt names it by the size of the list.
    objects.push_back("<< /Filter /Standard /V 1 /R 2 /O " + hex(o_entry) + " /U " + hex(u_entry) + " /P " +
                      std::to_string(perms) + " >>");
  }

  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // Entry 0 is the head of the free list and no real object, hence the count of one more than the
  // objects.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (std::size_t off : offsets) {
    // A cross-reference entry is exactly 20 bytes, the space before the newline included, so that
    // readers can seek to one by its number.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R";
  if (lock) out += " /Encrypt " + std::to_string(objects.size()) + " 0 R";
  out += " /ID [" + hex(id) + " " + hex(id) + "] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace fixture
