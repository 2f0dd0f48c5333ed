// The payload table of a test copy of the setup program whose licence is staged under another
// name, so that the wizard finds no "license.rtf". Linked in place of the product's table.
#include "payload/payload_table.h"

const PayloadEntry g_PayloadTable[kPayloadCount + 1] = {
    {L"LOCKMERE", L"Lockmere.exe"},
    {L"Readme.rtf", L"Readme.txt"},
    {L"TALLEN", L"Tallen.exe"},
    {L"MORROW", L"Morrow.exe"},
    {L"License.rtf", L"License.txt"},
    {L"Tallen.chm", L"Tallen.chm"},
    {L"default.ini", L"default.ini"},
    {L"english.ini", L"english.ini"},
    {L"japanese.ini", L"japanese.ini"},
    {L"setting.ini", L"setting.ini"},
    {L"Dravformat132.sys", L"Dravformat132.sys"},
    {L"Dravformat164.sys", L"Dravformat164.sys"},
    {L"DravformatCUI32.exe", L"DravformatCUI32.exe"},
    {L"DravformatCUI64.exe", L"DravformatCUI64.exe"},
    {L"StickFormatCUI.exe", L"StickFormatCUI.exe"},
    {L"QuillonSvc_Setup.exe", L"QuillonSvc_Setup.exe"},
    {L"Uninst.exe", L"Uninst.exe"},
    {nullptr, nullptr},
};
