#pragma once
// Arranges the two tool components into folders of their own inside the install folder.
struct InstallRun;

int ArrangeInstalledLayout(InstallRun* run, const wchar_t* installFolder);  // 1 on success, 0 at the first failure
