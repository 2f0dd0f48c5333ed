#pragma once
// The wizard's dialog procedure and its parts, shared by the files of the wizard and its tests.
#include <windows.h>

INT_PTR CALLBACK WizardDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL OnInitWizard(HWND window);
void OnWizardCommand(int controlId, HWND window, int notifyCode);
void ShowWizardPage(HWND window, int page);
void CenterWindow(HWND window);
int IsOsVersion51OrLater();

// The staged licence document put into IDC_LICENSE_TEXT; the control stays empty when the file
// is missing, unreadable or larger than kLicenseMaxBytes.
void LoadLicenseText(HWND window);
constexpr long kLicenseMaxBytes = 16L * 1024 * 1024;
