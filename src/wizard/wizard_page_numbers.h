#pragma once
// The wizard's six pages, in the order Next walks them; WizardPage holds one of these.

constexpr int kWelcomePage = 1;
constexpr int kLicensePage = 2;
constexpr int kConfirmPage = 3;
constexpr int kProgressPage = 4;  // the worker runs; nothing may end the dialog
constexpr int kCompletePage = 5;
constexpr int kFailedPage = 6;
