#include "form_listing.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

using namespace kaldrix;

const ListedForm kListedForms[] = {
    {kLeaEsi, "lea esi, [esi + disp]", "8D 76", "48 8D 76"},
    {kLeaEdi, "lea edi, [edi + disp]", "8D 7F", "48 8D 7F"},
    {kMovAlSrc, "mov al, byte ptr [esi + disp]", "8A 46"},
    {kMovAhSrc, "mov ah, byte ptr [esi + disp]", "8A 66"},
    {kMovClSrc, "mov cl, byte ptr [esi + disp]", "8A 4E"},
    {kMovChSrc, "mov ch, byte ptr [esi + disp]", "8A 6E"},
    {kMovDlSrc, "mov dl, byte ptr [esi + disp]", "8A 56"},
    {kMovDhSrc, "mov dh, byte ptr [esi + disp]", "8A 76"},
    {kMovBlSrc, "mov bl, byte ptr [esi + disp]", "8A 5E"},
    {kMovBhSrc, "mov bh, byte ptr [esi + disp]", "8A 7E"},
    {kMovzxEcxSrc, "movzx ecx, word ptr [esi + disp]", "0F B7 4E"},
    {kMovzxEdxSrc, "movzx edx, word ptr [esi + disp]", "0F B7 56"},
    {kMovzxEbxSrc, "movzx ebx, word ptr [esi + disp]", "0F B7 5E"},
    {kMovEcxSrc, "mov ecx, dword ptr [esi + disp]", "8B 4E"},
    {kMovEdxSrc, "mov edx, dword ptr [esi + disp]", "8B 56"},
    {kMovDstAl, "mov byte ptr [edi + disp], al", "88 47"},
    {kMovDstEcx, "mov dword ptr [edi + disp], ecx", "89 4F"},
    {kMovDstEdx, "mov dword ptr [edi + disp], edx", "89 57"},
    {kXorEcxEcx, "xor ecx, ecx", "33 C9"},
    {kXorEdxEdx, "xor edx, edx", "31 D2"},
    {kShlEbx16, "shl ebx, 0x10", "C1 E3 10"},
    {kOrEcxEbx, "or ecx, ebx", "0B CB"},
    {kOrEdxEbx, "or edx, ebx", "09 DA"},
    {kMovChCl, "mov ch, cl", "88 CD"},
    {kMovBhBl, "mov bh, bl", "88 DF"},
    {kMovDhDl, "mov dh, dl", "88 D6"},
    {kMovAlCl, "mov al, cl", "88 C8"},
    {kMovClAl, "mov cl, al", "88 C1"},
    {kMovAlCh, "mov al, ch", "88 E8"},
    {kMovChAl, "mov ch, al", "88 C5"},
    {kMovAlDl, "mov al, dl", "88 D0"},
    {kMovDlAl, "mov dl, al", "88 C2"},
    {kMovAlDh, "mov al, dh", "88 F0"},
    {kMovDhAl, "mov dh, al", "88 C6"},
    {kMovAlBl, "mov al, bl", "88 D8"},
    {kMovBlAl, "mov bl, al", "88 C3"},
    {kMovAlBh, "mov al, bh", "88 F8"},
    {kMovBhAl, "mov bh, al", "88 C7"},
    {kAddAhAl, "add ah, al", "00 C4"},
    {kAddAlAh, "add al, ah", "00 E0"},
    {kRcrAl1, "rcr al, 1", "D0 D8"},
    {kRcrAh1, "rcr ah, 1", "D0 DC"},
    {kRet, "ret", "C3"},
};
const int kListedFormCount = sizeof(kListedForms) / sizeof(kListedForms[0]);

bool HasDisplacement(const ListedForm& f) { return strstr(f.text, "disp") != nullptr; }

namespace {

// The forms as byte strings, parsed once per mode, in Form order.
struct ParsedForm {
  uint8_t bytes[4];
  int n;
  bool disp;
};

const ParsedForm* Parsed(CodeMode mode) {
  static ParsedForm parsed[2][kFormCount];
  static bool done[2] = {false, false};
  const int m = mode == CodeMode::kX64 ? 1 : 0;
  if (!done[m]) {
    for (int i = 0; i < kListedFormCount; ++i) {
      const std::vector<uint8_t> b = HexBytes(kListedForms[i].Hex(mode));
      ParsedForm& p = parsed[m][kListedForms[i].form];
      p.n = static_cast<int>(b.size());
      for (int k = 0; k < p.n; ++k) p.bytes[k] = b[k];
      p.disp = HasDisplacement(kListedForms[i]);
    }
    done[m] = true;
  }
  return parsed[m];
}

}  // namespace

const char* Insn::text() const {
  for (int i = 0; i < kListedFormCount; ++i)
    if (kListedForms[i].form == form) return kListedForms[i].text;
  return "?";
}

std::string TextIn(CodeMode mode, const char* text) {
  std::string s = text;
  if (mode != CodeMode::kX64) return s;
  for (size_t at = 0; (at = s.find('e', at)) != std::string::npos; ++at) {
    if (s.compare(at, 3, "esi") == 0 || s.compare(at, 3, "edi") == 0) s[at] = 'r';
  }
  return s;
}

int FormOfText(const std::string& text, CodeMode mode) {
  for (int i = 0; i < kListedFormCount; ++i)
    if (text == TextIn(mode, kListedForms[i].text)) return kListedForms[i].form;
  return -1;
}

std::vector<uint8_t> HexBytes(const char* hex) {
  std::vector<uint8_t> out;
  while (*hex) {
    if (*hex == ' ') {
      ++hex;
      continue;
    }
    char pair[3] = {hex[0], hex[1], 0};
    out.push_back(static_cast<uint8_t>(strtoul(pair, nullptr, 16)));
    hex += 2;
  }
  return out;
}

const ListedForm* FindListedForm(const std::string& text) {
  for (int i = 0; i < kListedFormCount; ++i)
    if (text == kListedForms[i].text) return &kListedForms[i];
  return nullptr;
}

std::vector<uint8_t> Assemble(const std::vector<Step>& steps, CodeMode mode) {
  std::vector<uint8_t> out;
  for (const Step& s : steps) {
    const ListedForm* f = FindListedForm(s.text);
    if (!f) {
      fprintf(stderr, "no such form in a test listing: %s\n", s.text);
      abort();
    }
    std::vector<uint8_t> b = HexBytes(f->Hex(mode));
    if (!HasDisplacement(*f)) {
      out.insert(out.end(), b.begin(), b.end());
      continue;
    }
    const uint32_t d = static_cast<uint32_t>(s.disp);
    if (FitsDisp8(s.disp)) {
      out.insert(out.end(), b.begin(), b.end());
      out.push_back(static_cast<uint8_t>(d));
    } else {
      b.back() = static_cast<uint8_t>(b.back() + 0x40);
      out.insert(out.end(), b.begin(), b.end());
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(d >> (8 * i)));
    }
  }
  return out;
}

bool DecodeByForms(const uint8_t* code, size_t length, std::vector<Insn>* out, std::string* error,
                   CodeMode mode) {
  const ParsedForm* forms = Parsed(mode);
  out->clear();
  size_t at = 0;
  while (at < length) {
    const size_t left = length - at;
    const uint8_t* p = code + at;
    Insn insn;
    insn.form = -1;
    for (int i = 0; i < kFormCount && insn.form < 0; ++i) {
      const ParsedForm& f = forms[i];
      const size_t n = static_cast<size_t>(f.n);
      // Every byte before the last must match; the last is the ModRM byte of a
      // displacement form, whose long encoding adds 0x40.
      if (left < n || memcmp(f.bytes, p, n - 1) != 0) continue;
      const uint8_t last = p[n - 1];
      if (!f.disp) {
        if (last != f.bytes[n - 1]) continue;
        insn.form = i;
        insn.length = static_cast<int>(n);
      } else if (last == f.bytes[n - 1] && left >= n + 1) {
        insn.form = i;
        insn.disp = static_cast<int8_t>(p[n]);
        insn.length = static_cast<int>(n + 1);
      } else if (last == static_cast<uint8_t>(f.bytes[n - 1] + 0x40) && left >= n + 4) {
        insn.form = i;
        insn.disp = static_cast<int32_t>(p[n] | p[n + 1] << 8 | p[n + 2] << 16 |
                                         static_cast<uint32_t>(p[n + 3]) << 24);
        insn.longDisp = true;
        insn.length = static_cast<int>(n + 4);
      }
    }
    if (insn.form < 0) {
      char buf[64];
      snprintf(buf, sizeof buf, "unknown bytes at offset %zu:", at);
      *error = buf;
      for (size_t i = 0; i < left && i < 8; ++i) {
        snprintf(buf, sizeof buf, " %02X", p[i]);
        *error += buf;
      }
      return false;
    }
    out->push_back(insn);
    at += static_cast<size_t>(insn.length);
  }
  return true;
}

std::string FormatInsn(const Insn& insn) {
  std::string s = insn.text();
  const size_t d = s.find("disp");
  if (d != std::string::npos) {
    char buf[32];
    snprintf(buf, sizeof buf, "%d%s", insn.disp, insn.longDisp ? "/32" : "/8");
    s.replace(d, 4, buf);
  }
  return s;
}

std::string FormatListing(const std::vector<Insn>& listing) {
  std::string s;
  for (const Insn& i : listing) s += "  " + FormatInsn(i) + "\n";
  return s;
}
