#pragma once
// The interface texts as a user must see them, in every interface language: the one place where
// the tests write them out, independently of the programs' own string tables, so that a changed
// or lost text in a table shows as a failure. A "%s" stands for the product title (WithTitle) or,
// where a text says so, for what its program names there.
#include <string>

#include "support/product_version.h"
#include "support/ui_language.h"

namespace expected {

// Each text is written in the order of the table's languages (res/languages.list): English, then
// Japanese. A language of the table without its text here has none (In says so).
#define QUILLON_TEST_LANGUAGE_ID(id, tag, locale, folder) id,
inline constexpr unsigned kTextLanguages[] = {QUILLON_LANGUAGES(QUILLON_TEST_LANGUAGE_ID)};
#undef QUILLON_TEST_LANGUAGE_ID
static_assert(kInterfaceLanguageCount >= 2 && kTextLanguages[0] == 1033 && kTextLanguages[1] == 1041,
              "the texts below are written for the table's languages in its order: English, then Japanese");

struct UiText {
  const wchar_t* text[kInterfaceLanguageCount];
  const wchar_t* In(const InterfaceLanguage& language) const {
    const wchar_t* written = text[language.index];
    return written ? written : L"(the tests have no text in this language)";
  }
};

// The text with the product title (kProductTitle, support/product_version.h) in place of its "%s".
inline std::wstring WithTitle(const wchar_t* text) {
  std::wstring out = text;
  const size_t at = out.find(L"%s");
  if (at != std::wstring::npos) out.replace(at, 2, kProductTitle);
  return out;
}

// ---- The setup program: its wizard's pages ----

inline constexpr UiText kProductName = {L"Lockmere", L"Lockmere"};
inline constexpr UiText kWelcomeTitle = {L"Welcome to the %s Setup Wizard", L"%s セットアップ ウィザードへようこそ"};
inline constexpr UiText kWelcomeText = {
    L"The installer will guide you through the steps required to install %s on your computer.\n\n\n\n\n\n\n\n"
    L"WARNING: This computer program is protected by copyright law and international treaties.",
    L"インストーラは %s をコンピュータにインストールするために必要な手順を示します。\n\n\n\n\n\n\n\n"
    L"この製品は、著作権に関する法律および国際条約により保護されています。この製品の全部または一部を無断で"
    L"複製したり、無断で複製物を頒布すると、著作権の侵害となりますのでご注意ください。"};
inline constexpr UiText kLicenseTitle = {L"License Article", L"ライセンス条項"};
inline constexpr UiText kLicensePrompt = {
    L"Please read the license article. And click [next] after clicking [agree] when it is agreed to the "
    L"following conditions. If not click [cancel].",
    L"ライセンス条項をお読みください。以下の条件に同意される場合は[同意する]をクリックしてから[次へ]を"
    L"クリックして下さい。その他の場合は[キャンセル]をクリックしてください。"};
inline constexpr UiText kConfirmTitle = {L"Confirm Installation", L"インストールの確認"};
inline constexpr UiText kConfirmText = {
    L"The installer is ready to install %s on your computer.\n\n\nClick \"Next\" to start the installation.",
    L"%s をインストールする準備ができました。\n\n\n[次へ]をクリックしてインストールを開始して下さい。"};
inline constexpr UiText kInstallingTitle = {L"Installing %s", L"%s をインストールしています。"};
inline constexpr UiText kInstallingText = {L"Please wait...", L"しばらくお待ちください..."};
inline constexpr UiText kCompleteTitle = {L"Installation Complete", L"インストールが完了しました。"};
inline constexpr UiText kCompleteText = {L"%s has been successfully installed.\n\nClick \"Close\" to exit.",
                                         L"%s は正しくインストールされました。\n\n終了するには、[閉じる]をクリックして下さい。"};
// The completion page of an installation that left files to the restart.
inline constexpr UiText kCompleteAtRestart = {
    L"%s has been installed. Some of its files are in use and are replaced when the computer restarts: restart the "
    L"computer to finish the installation.\n\nClick \"Close\" to exit.",
    L"%s はインストールされました。使用中のファイルはコンピューターの再起動時に置き換えられます。インストールを完了するには、"
    L"コンピューターを再起動して下さい。\n\n終了するには、[閉じる]をクリックして下さい。"};
inline constexpr UiText kFailedTitle = {L"Installation failed.", L"インストールが失敗しました。"};
inline constexpr UiText kFailedText = {
    L"The error occurred while installing %s.\n\nClick \"Close\" to exit.",
    L"%s のインストール中にエラーが発生しました。\n\n終了するには、[閉じる]をクリックして下さい。"};
inline constexpr UiText kClose = {L"&Close", L"閉じる(&C)"};
// The words by which the failure page says that a link or junction stands where it installs.
inline constexpr UiText kLinkOrJunction = {L"link or junction", L"リンクまたはジャンクション"};
// The licence document's first words, as the licence page shows it as plain text.
inline constexpr UiText kLicenceStart = {L"LOCKMERE LICENCE AGREEMENT", L"Lockmere 使用許諾契約書"};

// The captions of Next and Agree as the templates write them, with their underlined letters.
inline constexpr UiText kNextButton = {L"&Next >", L"\u6B21\u3078(&N) >"};
inline constexpr UiText kAgreeButton = {L"&Agree", L"\u540C\u610F\u3059\u308B(&A)"};

// ---- The setup program: its boxes ----

inline constexpr UiText kCannotInstall = {L"It is not possible to install it.", L"インストールできません。"};
inline constexpr UiText kPayloadDamaged = {
    L"This setup program is damaged, so it cannot install anything. Please obtain a new copy of it from its "
    L"publisher.",
    L"このセットアップ プログラムは破損しているため、インストールできません。発行元から新しいコピーを入手してください。"};
// The start of the box for a temporary folder that cannot take the staging folder; the folder
// and the system's text for the cause follow it on lines of their own.
inline constexpr UiText kTempFolderUnusableStart = {L"The temporary folder cannot be used, so nothing was installed:",
                                                    L"一時フォルダを使用できないため、何もインストールしませんでした:"};
// The failure page's line that starts what failed, below its own text; the path and the
// system's text follow it.
inline constexpr UiText kFailedCauseStart = {L"This could not be done:", L"次の処理ができませんでした:"};
// The usage box's first two lines.
inline constexpr UiText kUsageStart = {L"Usage: Quillon_Setup.exe [/quiet | /passive]\n\t[/log <file>] [/norestart]",
                                       L"使い方: Quillon_Setup.exe [/quiet | /passive]\n\t[/log <ファイル>] [/norestart]"};
// The usage box after a refused command line ends with this line and the refused argument.
inline constexpr UiText kRefusedArgumentStart = {L"This argument is not accepted: ", L"次の引数は受け付けられません: "};
inline constexpr UiText kAlreadyRunning = {
    L"Another installation of %s is in progress. Wait until it has finished, then try again.",
    L"%s の別のインストールが実行中です。終了するまで待ってから、もう一度お試しください。"};
// The usage box's part on the product's running programs, after the usage itself.
inline constexpr UiText kUsagePrograms = {
    L"Programs of the product that are running\nare asked to close first with /quiet\nor /passive:\n"
    L"/forcecloseapplications\n\tends those that do not close in time.\n/nocloseapplications\n\tleaves them running, unasked.",
    L"実行中の製品のプログラムは、/quiet または\n/passive のとき、先に終了を求められます:\n/forcecloseapplications\n"
    L"\t時間内に終了しないものを終了させます。\n/nocloseapplications\n\t求めずに、実行したままにします。"};
// After kUsagePrograms in the usage box: the start again of the programs closed.
inline constexpr UiText kUsageRestart = {
    L"Those closed are started again once\nthe installation has succeeded:\n/norestartapplications\n\tleaves them closed.",
    L"終了したプログラムは、インストールの\n成功後にもう一度起動されます:\n/norestartapplications\n\t終了したままにします。"};
// The wizard's box when its Next meets another run in progress, on the confirmation page.
inline constexpr UiText kInstallMustWait = {
    L"Another installation or removal of %s is in progress, so this installation cannot start now. Wait until it "
    L"has finished, then click \"Next\" again.",
    L"%s の別のインストールまたは削除が実行中のため、今はインストールを開始できません。終了するまで待ってから、もう一度 [次へ] "
    L"をクリックしてください。"};
// The wizard's box at its Install click while programs of the product run: the product title,
// then the programs' paths below the install folder, one a line.
inline constexpr UiText kProgramsRunning = {
    L"These programs of %s are running:\n\n%s\n\nYes: close them and go on with the installation.\nNo: go on "
    L"without closing them; the installation is finished when the computer restarts.\nCancel: go back.",
    L"%s の次のプログラムが実行中です:\n\n%s\n\n[はい]: プログラムを終了して、インストールを続けます。\n[いいえ]: "
    L"終了せずに続けます。インストールはコンピューターの再起動時に完了します。\n[キャンセル]: 前に戻ります。"};
// The start of the box for a log that cannot be created; the file's path follows it.
inline constexpr UiText kLogFailedStart = {L"The log file cannot be created, so nothing was installed:",
                                           L"ログ ファイルを作成できないため、何もインストールしませんでした:"};
// Below a box's or the failure page's own text, in the setup program and the uninstaller alike:
// this line, then the run's log's full path on a line of its own.
inline constexpr UiText kLogLocationStart = {L"The log of this run:", L"今回の実行のログ ファイル:"};
inline std::wstring WithLogLocation(const std::wstring& text, const std::wstring& log, const InterfaceLanguage& ui) {
  return text + L"\n\n" + kLogLocationStart.In(ui) + L"\n" + log;
}

// ---- The uninstaller ----

inline constexpr UiText kUninstallerCaption = {L"Uninstaller", L"アンインストーラ"};
// The start of the box for arguments it refuses; the form of its command follows it.
inline constexpr UiText kBadArgumentsStart = {
    L"The uninstaller was started with arguments it does not accept, so nothing was removed.",
    L"アンインストーラが受け付けない引数で起動されたため、何も削除しませんでした。"};
// The usage box lists the switches for the product's running programs too.
inline constexpr UiText kUninstallCloseSwitches = {
    L"With /quiet, the product's running programs are asked to close first. /forcecloseapplications ends those "
    L"that do not close in time; /nocloseapplications leaves them running (not both).",
    L"/quiet では、実行中の製品のプログラムに先に終了を求めます。/forcecloseapplications は時間内に終了しないものを"
    L"終了させ、/nocloseapplications は実行したままにします (両方は指定できません)。"};
inline constexpr UiText kNotRegistered = {
    L"%s is not registered as installed in this uninstaller's folder, so nothing was removed.",
    L"%s はこのアンインストーラのフォルダにインストールされたものとして登録されていないため、何も削除しませんでした。"};
inline constexpr UiText kConfirmRemoval = {
    L"Do you want to remove %s and all of its components from your computer?",
    L"%s とそのすべてのコンポーネントをコンピュータから削除しますか?"};
inline constexpr UiText kRemoved = {L"%s was removed from your computer.", L"%s はコンピュータから削除されました。"};
inline constexpr UiText kKeptFolders = {
    L"These folders were kept because they hold files that were not installed with it:",
    L"次のフォルダには一緒にインストールされたもの以外のファイルがあるため、残しました:"};
inline constexpr UiText kNotRemoved = {
    L"%s could not be removed completely. These items are still on your computer:",
    L"%s を完全には削除できませんでした。次の項目がまだコンピュータに残っています:"};
// The start of the box when the working copy cannot be prepared; the temporary folder, the step,
// the path and the system's text follow it.
inline constexpr UiText kCannotPrepareCause = {
    L"The uninstaller could not prepare its working copy, so nothing was removed.\n\nTemporary folder: ",
    L"アンインストーラの作業用コピーを準備できなかったため、何も削除しませんでした。\n\n一時フォルダ: "};

}  // namespace expected
