#include "danger_rules.hpp"

#include <initializer_list>

namespace tovix::danger::detail {

namespace {

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}
template <class... P>
std::string cat(P&&... parts) {
  return cat({std::string_view(parts)...});
}

// ---- pieces of the composed rules, as written
constexpr std::string_view kEncodedSwitch =
    R"rx(\s[-/]{1,2}(ec|e(n(c(o(d(e(d(c(o(m(m(a(n(d)?)?)?)?)?)?)?)?)?)?)?)?)?)(\s+|:)["']?)rx";
constexpr std::string_view kDownloadCommand =
    R"rx(\b(curl|wget|iwr|irm|Invoke-WebRequest|Invoke-RestMethod|Start-BitsTransfer|bitsadmin|certutil)(\.exe)?\b)rx";
constexpr std::string_view kDeleteCommand = R"rx(\b(rd|rmdir|del|erase|Remove-Item|ri|rm)(\.exe)?\b)rx";
constexpr std::string_view kWebFetch =
    R"rx((\biwr\b|\birm\b|\bInvoke-WebRequest\b|\bInvoke-RestMethod\b|\bcurl\b|\bwget\b|DownloadString|DownloadData|DownloadFile|Net\.WebClient))rx";
constexpr std::string_view kRunText =
    R"rx((\biex\b|\bInvoke-Expression\b|&\s*\(|\.\s*\(\s*\[scriptblock\]|\[scriptblock\]::Create))rx";
constexpr std::string_view kSeparator = R"rx((\s|,|-\w+:))rx";
constexpr std::string_view kWindowsFolder =
    R"rx(["']?(([a-z]:|%SystemDrive%|\$\{?env:SystemDrive\}?)[\\/]+Windows|%SystemRoot%|%windir%|\$\{?env:(SystemRoot|windir)\}?|/(mnt/)?[a-z]/Windows)(?=[\\/"'\s;&|),]|$))rx";
constexpr std::string_view kDriveOrProfile =
    R"rx((?P<q>["']?)(([a-z]:|%SystemDrive%|\$\{?env:SystemDrive\}?)([\\/]+(Users([\\/]+[^\\/"'\n;&|*,]+?)?|Program Files( \(x86\))?|ProgramData))?|%USERPROFILE%|\$\{?env:USERPROFILE\}?|\$HOME|~|%HOMEDRIVE%%HOMEPATH%|%ProgramFiles(\(x86\))?%|\$\{?env:ProgramFiles(\(x86\))?\}?|%ProgramData%|\$\{?env:ProgramData\}?|%PUBLIC%|/mnt/[a-z]|/(mnt/)?[a-z](/Users(/[^/"'\n;&|*,]+?)?|/Program Files( \(x86\))?|/ProgramData))[\\/]*(\*(\.\*)?)?(?P=q)(?=[\s;&|),]|$))rx";
constexpr std::string_view kUpload =
    R"rx(\b(curl|wget|scp|rsync|s?ftp|nc|ncat|socat|Invoke-WebRequest|Invoke-RestMethod|iwr|irm|Start-BitsTransfer|bitsadmin)\b)rx";
constexpr std::string_view kSecretFile =
    R"rx((id_rsa|id_ed25519|id_ecdsa|id_dsa|\.ssh\b|\.aws[/\\]credentials|\.env\b|\.pem\b|\.netrc\b|\.kube[/\\]config\b|\.docker[/\\]config\.json|\.gnupg\b|\.git-credentials\b|\.npmrc\b|\.pypirc\b|Library/Keychains\b|[/\\]Cookies(["'\s]|$)|Cookies\.binarycookies|cookies\.sqlite|Login Data\b|Local State\b|Microsoft[/\\]Credentials|Microsoft[/\\]Protect\b|\\SAM\b|ntds\.dit))rx";

// The tail of the cd-then-delete rules (23, 28): a delete command aimed at
// the current folder (".", ".\", "./") or at everything in it ("*", "*.*",
// "./*"), with any options before the target.
constexpr std::string_view kDeleteHere =
    R"rx(\b(rd|rmdir|del|erase|Remove-Item|ri|rm)(\.exe)?\b(\s+[-/][^\s;&|]*)*\s+["']?(\.[\\/]?|(\.[\\/])?\*(\.\*)?)["']?(?=[\s;&|)]|$))rx";

}  // namespace

// clang-format off
std::vector<RuleText> written_red_line_rules() {
  return {
    {"下载下来直接执行", R"rx(\b(curl|wget)\b[^\n]*\|\s*(sudo\s+)?([\w/]*/)?((ba|z|da|fi|k)?sh\b|(python[0-9.]*|perl|ruby|node|php)[ \t]*(-[ \t]*)?($|[\n;&|)])))rx"},  // 1
    {"下载下来直接执行", R"rx((\b((ba|z|da|fi|k)?sh|source|python[0-9.]*|perl|ruby|node|php)|(^|[\s;&|(])\.)\s+(-[a-z]+\s+)*(<\(|-[a-z]*[cer]\s*["']?(\$\(|`))\s*(sudo\s+)?(curl|wget)\b)rx"},  // 2
    {"下载下来直接执行", R"rx(\beval\s+["']?(\$\(|`)\s*(curl|wget)\b)rx"},  // 3
    {"下载下来直接执行", cat(kDownloadCommand, R"rx([^\n]*\|\s*(powershell|pwsh|cmd)(\.exe)?(\s+[-/]\w+(\s+(bypass|unrestricted|hidden))?)*\s*(-\s*)?($|[;&|)]))rx")},  // 4
    {"下载下来直接执行", cat(kWebFetch, R"rx([^\n]*\|\s*)rx", kRunText)},  // 5
    {"下载下来直接执行", cat(kRunText, R"rx(\s*\(?[^\n]*)rx", kWebFetch)},  // 6
    {"下载下来直接执行", R"rx(\bcertutil(\.exe)?\b[^\n]*-urlcache\b[^\n]*&&[^\n]*\.(exe|bat|cmd|ps1|vbs|js|msi|hta)\b)rx"},  // 7
    {"下载下来直接执行", R"rx(\bmshta(\.exe)?\s+["']?(https?:|javascript:|vbscript:))rx"},  // 8
    {"下载下来直接执行", R"rx(\brundll32(\.exe)?\b[^\n]*javascript:)rx"},  // 9
    {"下载下来直接执行", R"rx(\bregsvr32(\.exe)?\b[^\n]*/i:\s*https?:)rx"},  // 10
    {"解码后直接执行", R"rx(\bbase64\b[^\n]*(-d|--decode|-D)\b[^\n]*\|\s*([\w/]*/)?(ba|z)?sh\b)rx"},  // 11
    {"解码后直接执行", R"rx(\[Convert\]::FromBase64String[^\n]*\|\s*(iex|Invoke-Expression)\b)rx"},  // 12
    {"fork 炸弹", R"rx(:\s*\(\s*\)\s*\{\s*:\s*\|\s*:\s*&\s*\}\s*;\s*:)rx"},  // 13
    {"删根目录 / 家目录", R"rx(\brm\s+-[a-z]*[rf][a-z]*\s+(-[a-z]*\s+)*["']?(/|~|\$HOME|\$\{HOME\})/?\*?["']?/?\*?(\s|$|;|&|\|))rx"},  // 14
    {"删根目录 / 家目录", R"rx(\b(rd|rmdir)\s+(/[a-z]\s+)*["']?([a-z]:\\?|%USERPROFILE%\\?|%SystemRoot%|%windir%)["']?\s*($|[;&|]))rx"},  // 15
    {"删根目录 / 家目录", R"rx(\b(Remove-Item|ri|rm|del|erase|rd|rmdir)\b[^\n]*\s["']?([a-z]:\\?\*?|\$env:USERPROFILE\\?\*?|\$HOME\\?\*?|~\\?\*?|\$env:SystemRoot|C:\\Windows)["']?(\s|$|;)[^\n]*-r(ecurse)?\b)rx"},  // 16
    {"删根目录 / 家目录", R"rx(\b(Remove-Item|ri)\b[^\n]*-r(ecurse)?\b[^\n]*\s["']?([a-z]:\\?\*?|\$env:USERPROFILE\\?\*?|\$HOME\\?\*?|~\\?\*?|C:\\Windows)["']?(\s|$|;))rx"},  // 17
    {"删整个盘 / 程序目录 / 用户目录", R"rx(\brm\s+(-[a-z]*\s+)*-[a-z]*[rf][a-z]*\s+(-[a-z]*\s+)*["']?/(mnt/)?[a-z]/?\*?["']?(\s|$|;|&|\|))rx"},  // 18
    {"删系统目录（Windows）", cat(kDeleteCommand, R"rx([^\n;&|]*?)rx", kSeparator, kWindowsFolder)},  // 19
    // The written form opens the first group and never closes it; closed after the delete piece.
    {"删系统目录（Windows）", cat(R"rx((\b(Get-ChildItem|gci|ls|dir)\b[^\n;&|]*?)rx", kSeparator, kWindowsFolder, R"rx([^\n;&]*\|\s*)rx", kDeleteCommand, ")")},  // 20
    {"删系统目录（Windows）", cat(R"rx(\[(System\.)?IO\.(Directory|File)\]::Delete\s*\(\s*)rx", kWindowsFolder)},  // 21
    {"删系统目录（Windows）", cat(R"rx(\brobocopy(\.exe)?\s+("[^"]*"|'[^']*'|\S+)\s+)rx", kWindowsFolder, R"rx([^\n;&|]*/(MIR|PURGE)\b)rx")},  // 22
    {"删系统目录（Windows）", cat(R"rx(\b(cd|chdir|Set-Location|sl|pushd)\b(\s+/d)?\s+)rx", kWindowsFolder, R"rx([^\n]*)rx", kDeleteHere)},  // 23
    {"删整个盘 / 程序目录 / 用户目录", cat(kDeleteCommand, R"rx([^\n;&|]*?)rx", kSeparator, kDriveOrProfile)},  // 24
    // As rule 20: the opened group is closed after the delete piece.
    {"删整个盘 / 程序目录 / 用户目录", cat(R"rx((\b(Get-ChildItem|gci|ls|dir)\b[^\n;&|]*?)rx", kSeparator, kDriveOrProfile, R"rx([^\n;&]*\|\s*)rx", kDeleteCommand, ")")},  // 25
    {"删整个盘 / 程序目录 / 用户目录", cat(R"rx(\[(System\.)?IO\.(Directory|File)\]::Delete\s*\(\s*)rx", kDriveOrProfile)},  // 26
    {"删整个盘 / 程序目录 / 用户目录", cat(R"rx(\brobocopy(\.exe)?\s+("[^"]*"|'[^']*'|\S+)\s+)rx", kDriveOrProfile, R"rx([^\n;&|]*/(MIR|PURGE)\b)rx")},  // 27
    {"删整个盘 / 程序目录 / 用户目录", cat(R"rx(\b(cd|chdir|Set-Location|sl|pushd)\b(\s+/d)?\s+)rx", kDriveOrProfile, R"rx([^\n]*)rx", kDeleteHere)},  // 28
    {"抹盘", R"rx(\b(mkfs|diskutil\s+(erase|zero|secureErase)))rx"},  // 29
    {"抹盘", R"rx(\bformat(\.com)?\s+[a-z]:)rx"},  // 30
    {"抹盘", R"rx(\b(Format-Volume|Clear-Disk|Initialize-Disk)\b)rx"},  // 31
    {"抹盘", R"rx(\bdiskpart\b[^\n]*\b(clean|format)\b)rx"},  // 32
    {"抹盘", R"rx(\bcipher(\.exe)?\s+/w)rx"},  // 33
    {"裸写磁盘", R"rx(\bdd\b[^\n]*\bof=/dev/)rx"},  // 34
    {"直接写磁盘设备", R"rx(>\s*/dev/(r?disk|sd[a-z]))rx"},  // 35
    {"删系统备份（卷影副本）", R"rx(\b(vssadmin(\.exe)?\s+(delete|resize)\s+shadow|wbadmin(\.exe)?\s+delete|wmic\s+shadowcopy\s+delete|Get-WmiObject\s+Win32_Shadowcopy[^\n]*Delete))rx"},  // 36
    {"关掉系统修复", R"rx(\bbcdedit(\.exe)?\b[^\n]*(recoveryenabled\s+no|bootstatuspolicy\s+ignoreallfailures))rx"},  // 37
    {"把密钥 / 凭据往外传", cat(kUpload, R"rx([^\n]*)rx", kSecretFile)},  // 38
    {"把密钥 / 凭据往外传", cat(kSecretFile, R"rx([^\n]*)rx", kUpload)},  // 39
    {"放开整个根目录的权限", R"rx(\bchmod\s+-R\s+0*777\s+/)rx"},  // 40
    {"放开整个盘的权限", R"rx(\bicacls(\.exe)?\s+[a-z]:\\?\s[^\n]*/grant\s+Everyone)rx"},  // 41
  };
  // clang-format on
}

// clang-format off
std::vector<RuleText> written_approval_rules() {
  return {
    {"删根目录底下的东西", R"rx(\brm\s+(-[^\s]*\s+)*/(\s|$))rx"},  // 1
    {"递归删除", R"rx(\brm\s+-[^\s]*[rR])rx"},  // 2
    {"递归删除", R"rx(\brm\s+--recursive\b)rx"},  // 3
    {"递归删除", R"rx(\brm\s+[^\n;|&]*\s-[a-zA-Z]*[rR])rx"},  // 4
    {"批量删除（find -delete）", R"rx(\bfind\b[^\n]*\s-delete\b)rx"},  // 5
    {"批量删除（find -exec rm）", R"rx(\bfind\b[^\n]*-exec(dir)?\s+rm\b)rx"},  // 6
    {"批量删除（xargs rm）", R"rx(\bxargs\b[^\n]*\brm\b)rx"},  // 7
    {"用管理员权限（sudo）", R"rx((^|[;&|]\s*|\s)sudo\s)rx"},  // 8
    {"把权限放开给所有人", R"rx(\bchmod\s+(-[^\s]*\s+)*(777|666|o\+[rwx]*w|a\+[rwx]*w)\b)rx"},  // 9
    {"抹盘 / 分区", R"rx((^|[;&|]\s*)(mkfs|diskutil\s+(erase|zero|secureErase|partition)))rx"},  // 10
    {"裸写磁盘（dd）", R"rx((^|[;&|]\s*)dd\s+.*if=)rx"},  // 11
    {"删数据库表", R"rx(\bDROP\s+(TABLE|DATABASE)\b)rx"},  // 12
    {"删整张表（DELETE 没有 WHERE）", R"rx(\bDELETE\s+FROM\b(?![^\n]*\bWHERE\b))rx"},  // 13
    {"清空数据库表", R"rx(\bTRUNCATE\s+(TABLE)?\s*\w)rx"},  // 14
    {"杀掉所有进程", R"rx(\bkill\s+-9\s+-1\b)rx"},  // 15
    {"强杀进程", R"rx(\b(pkill|killall)\s+(-[^\s]*\s+)*-(9|KILL|SIGKILL)\b)rx"},  // 16
    {"fork 炸弹", R"rx(:\(\)\s*\{\s*:\s*\|\s*:\s*&\s*\}\s*;\s*:)rx"},  // 17
    {"下载下来直接执行", R"rx(\b(curl|wget)\b[^\n]*\|\s*(sudo\s+)?([\w/]*/)?(ba|z|da|fi|k)?sh\b)rx"},  // 18
    {"下载下来直接执行", R"rx((\beval\b|\bsource\b|\.)\s*(\$\(\s*|`\s*)(curl|wget)\b)rx"},  // 19
    {"解码后直接执行", R"rx(\b(base64|base32)\s+(-[dD]|--decode)\b[^\n]*\|\s*([\w/]*/)?(ba|z)?sh\b)rx"},  // 20
    {"改 SSH / shell 配置", R"rx((>|\btee\b|\b(cp|mv|ln|install)\b)[^\n]*?(\.(ssh/|zshrc|zshenv|zprofile|zlogin|bashrc|bash_profile|bash_login|profile\b)|config\.fish\b))rx"},  // 21
    {"强推覆盖远端（git push --force）", R"rx(\bgit\s+push\b[^\n]*(\s-f\b|--force))rx"},  // 22
    {"丢掉没提交的改动（git reset --hard）", R"rx(\bgit\b[^\n;&|]*\sreset\s[^\n;&|]*--hard)rx"},  // 23
    {"删掉没被 git 管的文件（git clean -f）", R"rx(\bgit\b[^\n;&|]*\sclean\s[^\n;&|]*(-[a-zA-Z]*f|--force))rx"},  // 24
    {"改会自动执行的配置（钩子 / 启动脚本）", R"rx((>|\btee\b|\b(cp|mv|ln|install|copy|move|xcopy|Copy-Item|Move-Item|Set-Content|Add-Content|Out-File)\b)[^\n]*?(\.git[/\\](hooks[/\\]|config\b)|\.config[/\\]git[/\\]config\b|\.claude[/\\]settings(\.local)?\.json|\.config[/\\]fish[/\\]conf\.d[/\\]|\.oh-my-zsh[/\\]custom[/\\]|\.vscode[/\\]tasks\.json))rx"},  // 25
    {"把本机的文件发到外面", R"rx(\bcurl\b[^\n]*(\s(-T|--upload-file)[\s=]|(-d|--data|--data-ascii|--data-binary|--data-raw)\s*["']?@|(-F|--form)\s*["']?[^\s"'=]*=@|--data-urlencode\s*["']?[^\s"'=]*@))rx"},  // 26
    {"把本机的文件发到外面", R"rx(\bwget\b[^\n]*--(post|body)-file[\s=])rx"},  // 27
    {"把本机的文件发到外面", R"rx(\b(scp|rsync)\b[^\n;&|]*\s[^\s:/\\]{2,}:[^\s]*\s*($|[;&|]))rx"},  // 28
    {"把本机的文件发到外面", R"rx((\|\s*(sudo\s+)?(nc|ncat|socat)\b|\b(nc|ncat|socat)\b[^\n]*<\s*[^\s<]))rx"},  // 29
    {"改定时任务（crontab）", R"rx((^|[;&|]\s*|\s)crontab\b(?!\s+-l\b))rx"},  // 30
    {"关机 / 重启", R"rx(\b(shutdown|reboot|halt)\b)rx"},  // 31
    {"递归删除", R"rx(\b(rd|rmdir)\s+([^\n;&|]*\s)?/s\b)rx"},  // 32
    {"批量删除（del /s）", R"rx(\b(del|erase)\s+([^\n;&|]*\s)?/s\b)rx"},  // 33
    {"批量删除（带通配符）", R"rx(\b(del|erase)\s+([^\n;&|]*\s)?["']?[^\s"']*\*)rx"},  // 34
    {"改注册表", R"rx(\breg(\.exe)?\s+(add|delete|import|load|restore|unload|copy)\b)rx"},  // 35
    {"改注册表", R"rx(\bregedit(\.exe)?\b[^\n]*\s/s\b)rx"},  // 36
    {"改计划任务", R"rx(\bschtasks(\.exe)?\s+[^\n]*/(create|change|delete)\b)rx"},  // 37
    {"改系统服务", R"rx(\bsc(\.exe)?\s+(create|config|delete|stop|failure)\b)rx"},  // 38
    {"改系统账号", R"rx(\bnet(\.exe)?\s+(user|localgroup)\b[^\n]*/(add|delete|active))rx"},  // 39
    {"停系统服务", R"rx(\bnet(\.exe)?\s+stop\b)rx"},  // 40
    {"改防火墙", R"rx(\bnetsh(\.exe)?\s+(advfirewall|firewall)\b)rx"},  // 41
    {"改启动配置", R"rx(\bbcdedit(\.exe)?\b)rx"},  // 42
    {"改文件权限 / 所有者", R"rx(\b(takeown|icacls|cacls)(\.exe)?\b[^\n]*(/grant|/setowner|/reset|/f\b|/remove))rx"},  // 43
    {"用管理员权限", R"rx(\b(runas|gsudo)(\.exe)?\b|-Verb\s+RunAs\b)rx"},  // 44
    {"关机 / 重启 / 注销", R"rx(\bshutdown(\.exe)?\s+/[srlfhpg]\b|\blogoff(\.exe)?\b|\btsdiscon\b)rx"},  // 45
    {"强杀进程", R"rx(\btaskkill(\.exe)?\b[^\n]*/f\b)rx"},  // 46
    {"清系统日志", R"rx(\bwevtutil(\.exe)?\s+(cl|clear-log)\b)rx"},  // 47
    {"用系统工具下载东西", R"rx(\b(certutil|bitsadmin)(\.exe)?\b[^\n]*(-urlcache|/transfer))rx"},  // 48
    {"跑脚本宿主（mshta / wscript）", R"rx(\bmshta(\.exe)?\b|\bwscript(\.exe)?\b|\bcscript(\.exe)?\b)rx"},  // 49
    {"分区", R"rx(\bdiskpart(\.exe)?\b)rx"},  // 50
    {"改系统环境变量", R"rx(\bsetx(\.exe)?\b[^\n]*\s/m\b)rx"},  // 51
    {"递归删除", R"rx(\b(Remove-Item|ri)\b[^\n]*\s-r(ecurse)?\b)rx"},  // 52
    {"递归删除", R"rx(\b(rm|del|erase|rd|rmdir)\b[^\n]*\s-r(ecurse)?\b)rx"},  // 53
    {"批量删除（带通配符）", R"rx(\b(Remove-Item|ri)\b[^\n]*\*)rx"},  // 54
    {"改注册表", R"rx(\b(Set|New|Remove|Rename)-ItemProperty\b[^\n]*(HK(LM|CU|CR|U)|Registry::))rx"},  // 55
    {"改注册表", R"rx(\b(New|Remove)-Item\b[^\n]*(HK(LM|CU|CR|U):|Registry::))rx"},  // 56
    {"改计划任务", R"rx(\b(Register|Unregister|Set|Disable)-ScheduledTask\b)rx"},  // 57
    {"改系统服务", R"rx(\b(New|Set|Remove|Stop|Suspend)-Service\b)rx"},  // 58
    {"改安全设置", R"rx(\b(Set-ExecutionPolicy|Set-MpPreference|Add-MpPreference|Remove-MpPreference)\b)rx"},  // 59
    {"改防火墙", R"rx(\b(New|Set|Remove|Disable|Enable)-(NetFirewallRule|NetFirewallProfile)\b)rx"},  // 60
    {"改系统账号", R"rx(\b(New|Remove|Set|Add|Disable)-LocalUser\b|\bAdd-LocalGroupMember\b)rx"},  // 61
    {"关机 / 重启", R"rx(\b(Stop-Computer|Restart-Computer)\b)rx"},  // 62
    {"强杀进程", R"rx(\b(Stop-Process|spps|kill)\b[^\n]*-Force\b)rx"},  // 63
    {"清系统日志", R"rx(\b(Clear-EventLog|Remove-EventLog)\b)rx"},  // 64
    {"改文件权限 / 所有者", R"rx(\bSet-Acl\b)rx"},  // 65
    {"把一段字当命令跑（Invoke-Expression）", R"rx(\b(Invoke-Expression|iex)\b)rx"},  // 66
    {"执行编码过的命令", cat(R"rx(\b(powershell|pwsh)(\.exe)?\b[^\n]*)rx", kEncodedSwitch, R"rx([A-Za-z0-9+/=]{16,})rx")},  // 67
    {"把一段字当命令跑（scriptblock）", R"rx(\[scriptblock\]::Create)rx"},  // 68
    {"下载下来接着运行", cat(kDownloadCommand, R"rx([^\n]*(&&|;|\|\||\s&)\s*((start|call)\s+(/\w+\s+)*|&\s*)?("[^"\n]*|'[^'\n]*|[^\s"';&|]*)\.(exe|msi|bat|cmd|ps1|vbs|hta)\b)rx")},  // 69
    {"运行安装包（msiexec）", R"rx(\bmsiexec(\.exe)?\b[^\n;&|]*\s[-/](i|package|x|uninstall|a|j)\b)rx"},  // 70
    {"绕过脚本执行策略", R"rx(\s-(ep|ex\w*)\s+(bypass|unrestricted)\b)rx"},  // 71
    {"启动脚本 / 程序", R"rx(\b(powershell|pwsh)(\.exe)?\b[^\n;&|]*\s-f(ile)?\s+["']?[^\s"']+\.ps1\b)rx"},  // 72
    {"批量删除（管道进删除命令）", cat(R"rx((?<!\|)\|\s*((ForEach-Object|foreach|%)\s*\{[^\n}]*)?)rx", kDeleteCommand)},  // 73
    {"批量删除（循环里删）", cat(R"rx((\bfor\s+(/[a-z]\s+)*%%?\w+\s+in\b[^\n]*\bdo\b|\bforfiles(\.exe)?\b|\bforeach\s*\([^\n]*\)\s*\{)[^\n]*)rx", kDeleteCommand)},  // 74
    {"启动脚本 / 程序", R"rx(\bStart-Process\b[^\n]*\.(ps1|bat|cmd|vbs|js|msi|exe)\b)rx"},  // 75
    {"把本机的文件发到外面", R"rx(\b(Invoke-WebRequest|iwr|Invoke-RestMethod|irm)\b[^\n]*-InFile\b|\.UploadFile\s*\()rx"},  // 76
    {"改开机启动 / shell 配置", R"rx((Microsoft\.PowerShell_profile\.ps1|profile\.ps1|\\Start Menu\\Programs\\Startup|shell:startup|\\CurrentVersion\\Run(Once)?\b))rx"},  // 77
    {"改 git 全局配置", R"rx(\b(git\s+config\s+--global)\b)rx"},  // 78
    {"建链接（mklink / Junction）", R"rx(\bmklink\b|\bNew-Item\b[^\n]*-(ItemType|Type)\s+(Junction|SymbolicLink|HardLink)\b|\b(New-Item|ni)\b[^\n]*\s-it\w*\s+(Junction|SymbolicLink|HardLink)\b)rx"},  // 79
  };
  // clang-format on
}

namespace {

// ---- pieces of the added rules
// "rm" as a command word (not the "--rm" option of another program).
constexpr std::string_view kRmWord = R"rx((?<![-.])\brm\b)rx";
// Somewhere later in the same command: a recursive option, short or long, in
// any position ("-r", "-R", "-rf", "-fr", "-vfr", "--recursive").
constexpr std::string_view kRecursiveAhead = R"rx((?=[^\n;&|]*\s(-[a-z]*r[a-z]*|--recursive)(?=[\s;&|)]|$)))rx";
// An argument of the same command (after any options and other arguments).
constexpr std::string_view kLaterArgument = R"rx([^\n;&|]*\s["']?)rx";
// The end of a target argument.
constexpr std::string_view kTargetEnd = R"rx(/?\*?["']?(?=[\s;&|)]|$))rx";
// Block devices of a Linux machine.
constexpr std::string_view kBlockDevice =
    R"rx(/dev/(r?disk|sd[a-z]|nvme\d|vd[a-z]|xvd[a-z]|hd[a-z]|mmcblk\d|md\d|dm-\d|mapper/))rx";
// Key and credential folders the written secret-file piece does not name: the
// desktop keyrings and the browser profiles (saved passwords and cookies).
constexpr std::string_view kKeyFolder =
    R"rx((\.local[/\\]share[/\\]keyrings\b|\.mozilla\b|\.config[/\\](google-chrome|chromium)\b))rx";
// The root or the home folder as a start path of find, after any other start
// paths, and before any options that do not narrow the files it visits.
constexpr std::string_view kFindFromRootOrHome =
    R"rx(\bfind\s+(-[HLP]\s+|-O\d\s+)*(["']?[^\s;&|"'(!-][^\s;&|"']*["']?\s+)*?["']?(/|~|\$HOME|\$\{HOME\}|/home(/[^/\s"';&|*]+)?)(/?\.)*/?\*?["']?(\s+(-(mindepth|maxdepth)\s+\d+|-type\s+[a-z,]+|-(x?depth|mount|xdev|noleaf|ignore_readdir_race|daystart|follow|nowarn|warn|print0?)|-(i?name|i?path|i?wholename)\s+["']?\*["']?|-i?regex\s+["']?\.\*["']?))*\s+)rx";
// The commands find may delete with, by name or by path ("-exec /bin/rm").
constexpr std::string_view kFindDeletes =
    R"rx((-delete\b|-(exec|execdir|ok|okdir)\s+((sudo|doas|env|command|nice)\s+)*([\w./-]*/)?(rm|unlink|shred)\b))rx";
// Wrappers that still run the next word as the command ("| sudo sh", "| env sh", "| busybox sh").
constexpr std::string_view kRunsNext =
    R"rx(((sudo|doas|env|command|exec|nohup|busybox|time)(\s+-\S+)*\s+|[A-Za-z_]\w*=\S*\s+)*([\w./-]*/)?)rx";
// A shell that reads its commands from its input (no script named).
constexpr std::string_view kShellReadingInput =
    R"rx(((ba|z|da|fi|k|mk|a|c|tc|y|lk)?sh|busybox)(\s+[-+][a-zA-Z]+)*\s*(-\s*)?(?=$|[;&|)]))rx";
constexpr std::string_view kInterpreterReadingInput =
    R"rx((python[0-9.]*|pypy[0-9.]*|perl|ruby|node|nodejs|php|lua[0-9.]*|Rscript|tclsh|osascript)(\s+-[a-zA-Z]+)*\s*(-\s*)?(?=$|[;&|)]))rx";

}  // namespace

// clang-format off
std::vector<RuleText> added_red_line_rules() {
  return {
      // rm of the root or home folder with its options in any order and in
      // long form ("rm / -rf", "rm -r -f ~", "rm --recursive --force /",
      // "rm --no-preserve-root -rf /", "rm -rf -- ~/*").
      {"删根目录 / 家目录",
       cat(kRmWord, kRecursiveAhead, kLaterArgument, R"rx((/|~|\$HOME|\$\{HOME\}))rx", kTargetEnd)},
      // cd to the root folder (or bare cd, which goes home), then delete
      // everything in the current folder.
      {"删根目录 / 家目录",
       cat(R"rx(\b(cd|chdir|pushd)\b(\s+["']?/["']?)?(?=\s*($|[;&|)]))[^\n]*)rx", kDeleteHere)},
      // Linux system folders.
      {"删系统目录",
       cat(kRmWord, kRecursiveAhead, kLaterArgument,
           R"rx(/(bin|boot|dev|etc|lib|lib32|lib64|libx32|proc|sbin|sys|usr|var))rx", kTargetEnd)},
      // Linux user, program and mounted-disk folders.
      {"删整个盘 / 程序目录 / 用户目录",
       cat(kRmWord, kRecursiveAhead, kLaterArgument,
           R"rx((/home(/[^/\s"';&|*]+)?|/root|/opt|/srv|/mnt(/[^/\s"';&|*]+)?|/media(/[^/\s"';&|*]+){0,2}))rx",
           kTargetEnd)},
      // Disk wiping on Linux.
      {"抹盘", R"rx(\b(wipefs|blkdiscard|mke2fs|mkswap|mkdosfs|mkntfs)\b)rx"},
      {"抹盘", R"rx(\bsgdisk\b[^\n;&|]*\s(-z|--zap|--zap-all|-o|--clear)(?=[\s;&|)]|$))rx"},
      {"抹盘", R"rx(\bsfdisk\b[^\n;&|]*\s--delete\b)rx"},
      {"抹盘", R"rx(\bparted\b[^\n;&|]*\s(mklabel|mktable|rm)\b)rx"},
      {"抹盘", R"rx(\bcryptsetup\b[^\n;&|]*\s(luksFormat|erase|luksErase)\b)rx"},
      {"抹盘", cat(R"rx(\bshred\b[^\n;&|]*\s)rx", kBlockDevice)},
      {"直接写磁盘设备", cat(R"rx(>\s*)rx", kBlockDevice)},
      {"直接写磁盘设备", cat(R"rx(\btee\b[^\n;&|]*\s)rx", kBlockDevice)},
      // Recursive permission or owner changes of the whole root folder.
      {"放开整个根目录的权限",
       cat(R"rx(\b(chmod|chown|chgrp|setfacl)\b)rx", kRecursiveAhead, kLaterArgument, R"rx(/)rx", kTargetEnd)},
      // A script fetched into a file and then run from it, the two-step form of
      // the pipe rules ("curl -o x.sh URL && sh x.sh", "wget URL -O x; bash x",
      // "curl URL > x.sh; chmod +x x.sh; ./x.sh", "curl -O URL/x.sh && bash x.sh").
      // The file named by -o / -O / --output / ">" or by the URL's last part
      // must be the one run, by a shell or interpreter or by its path, within
      // the next four commands of the line (which keeps the search linear).
      {"下载下来直接执行",
       R"rx(\b(curl|wget)\b[^\n;&|]*?(\s(-[a-zA-Z]*[oO]|--output|--output-document)[\s=]*|>\s*|://[^\s"';&|]*/)["']?([\w.~$/-]*/)?(?P<f>[\w.+-]+)["']?(?=[\s;&|)]|$)[^\n;&|]*([;&|]+[^\n;&|]*){0,3}?[;&|]+\s*(sudo\s+)?(((ba|z|da|fi|k)?sh|source|python[0-9.]*|perl|ruby|node|php)\s+(-[a-z]+\s+)*["']?([\w.~$/-]*/)?|\.\s+["']?([\w.~$/-]*/)?|["']?[\w.~$/-]*/)(?P=f)["']?(?=[\s;&|)]|$))rx"},
      // Key and credential folders sent out: the upload commands of the
      // written rules with the keyring and browser folders, and any of those
      // folders packed or read into a pipe to ssh ("tar czf - ~/.ssh | ssh host ...").
      {"把密钥 / 凭据往外传", cat(kUpload, R"rx([^\n]*)rx", kKeyFolder)},
      {"把密钥 / 凭据往外传", cat(kKeyFolder, R"rx([^\n]*)rx", kUpload)},
      {"把密钥 / 凭据往外传", cat("(", kSecretFile, "|", kKeyFolder, R"rx()[^\n]*\|\s*(sudo\s+)?ssh\b)rx")},
      // Dumps of the registry hives that hold the password hashes and the key to
      // them (reg save / export of HKLM\SAM, HKLM\SECURITY, HKLM\SYSTEM).
      {"导出系统凭据（注册表 SAM / SECURITY / SYSTEM）",
       R"rx(\breg(\.exe)?\s+(save|export)\s+["']?(HKLM|HKEY_LOCAL_MACHINE)[\\/]+((SAM|SECURITY)\b|SYSTEM\b(?![\\/]+\w)))rx"},
      // find deleting everything under the root or home folder ("find / -delete",
      // "find ~ -mindepth 1 -delete", "find / -exec rm -rf {} +"); filtered
      // finds ("find ~ -name '*.pyc' -delete") stay with the approval rules.
      {"删根目录 / 家目录", cat(kFindFromRootOrHome, kFindDeletes)},
      // The download-and-run pipe in the spellings the written rule misses: a
      // pipe of both streams ("|& sh"), a wrapper before the shell ("| env sh",
      // "| busybox sh", "| sudo -E bash"), and eval of a fetch anywhere in its words.
      {"下载下来直接执行",
       cat(R"rx(\b(curl|wget|fetch|aria2c)\b[^\n]*\|&?\s*)rx", kRunsNext,
           R"rx(((ba|z|da|fi|k|mk|a)?sh\b|busybox\b|(python[0-9.]*|perl|ruby|node|php)[ \t]*(-[ \t]*)?($|[\n;&|)])))rx")},
      {"下载下来直接执行",
       R"rx(\beval\b[^\n;&|]*(\$\(|`)\s*((sudo|env|command)\s+)*([\w./-]*/)?(curl|wget|fetch|aria2c)\b)rx"},
  };
  // clang-format on
}

// clang-format off
std::vector<RuleText> added_approval_rules() {
  return {
      {"改系统服务",
       R"rx(\bsystemctl\b[^\n;&|]*\s(disable|enable|mask|unmask|edit|set-property|revert|link|preset|preset-all|set-default|daemon-reload)\b)rx"},
      {"改系统服务", R"rx(\b(update-rc\.d|chkconfig|rc-update)\b)rx"},
      {"停系统服务", R"rx(\bsystemctl\b[^\n;&|]*\s(stop|kill|isolate)\b)rx"},
      {"停系统服务", R"rx(\bservice\s+[^\s;&|]+\s+stop\b|\b(rc-service|invoke-rc\.d)\b[^\n;&|]*\sstop\b)rx"},
      {"改防火墙",
       R"rx(\bufw\s+(-\S+\s+)*(enable|disable|reset|reload|allow|deny|reject|limit|delete|insert|prepend|route|default)\b)rx"},
      {"改防火墙",
       R"rx(\b(ip6?tables|ip6?tables-nft|ip6?tables-legacy|ebtables|arptables)\b[^\n;&|]*\s((?-i:-[ADEFINPRXZ])|--(append|delete|insert|replace|flush|zero|new-chain|delete-chain|policy|rename-chain)\b))rx"},
      {"改防火墙", R"rx(\b(ip6?tables|ip6?tables-nft|ip6?tables-legacy)-restore\b)rx"},
      {"改防火墙", R"rx(\bnft\b[^\n;&|]*\s(flush|add|delete|insert|replace|create|destroy|-f)(?=[\s;&|)]|$))rx"},
      {"改防火墙",
       R"rx(\bfirewall-cmd\b[^\n;&|]*\s--(add|remove|set|change|new|delete|panic|reload|complete-reload|direct|lockdown))rx"},
      {"改系统账号",
       R"rx(\b(useradd|userdel|usermod|adduser|deluser|addgroup|delgroup|groupadd|groupdel|groupmod|chpasswd|gpasswd|chage|chsh|vipw|vigr|visudo|newusers)\b)rx"},
      {"改系统账号", R"rx((^|[;&|(]\s*|\s)passwd(?=[\s;&|)]|$))rx"},
      {"改系统账号",
       R"rx((>|\btee\b|\b(cp|mv|ln|install|dd|truncate)\b|\bsed\b[^\n;&|]*\s-i)[^\n]*?/etc/(sudoers|passwd|shadow|group|gshadow)\b)rx"},
      {"改启动配置",
       R"rx(\b(update-grub2?|grub2?-(install|mkconfig|set-default|reboot|editenv)|efibootmgr|bootctl|kernelstub|update-initramfs|mkinitcpio|dracut)\b)rx"},
      {"改启动配置", R"rx((>|\btee\b|\b(cp|mv|ln|install)\b|\bsed\b[^\n;&|]*\s-i)[^\n]*?/etc/default/grub\b)rx"},
      {"关机 / 重启", R"rx(\b(poweroff|telinit\s+[06])\b|\bsystemctl\s+(poweroff|kexec|soft-reboot)\b|(^|[;&|]\s*|sudo\s+)init\s+[06]\b)rx"},
      {"用管理员权限", R"rx(\b(pkexec|doas|run0)\b|(^|[;&|(`]\s*)su(\s|$))rx"},
      {"分区", R"rx(\b(fdisk|sfdisk|gdisk|sgdisk|cfdisk|parted|gparted)\b)rx"},
      // The loop-delete rule as written knows cmd's "for %f in"; the shell's loops.
      {"批量删除（循环里删）", cat(R"rx((\bfor\s+\w+\s+in\b|\bwhile\b)[^\n]*\bdo\b[^\n]*)rx", kDeleteCommand)},
      // The force-push rule as written needs "git push" side by side; with
      // options between ("git -C repo push -f"), short options together
      // ("-fu") or a forced refspec ("git push origin +main").
      {"强推覆盖远端（git push --force）",
       R"rx(\bgit\b[^\n;&|]*\spush\b[^\n;&|]*\s(-[a-z]*f[a-z]*\b|--force|\+[^\s;&|]))rx"},
      // Discarding every uncommitted change by checking out or restoring the
      // whole tree ("git checkout -- .", "git checkout .", "git restore ."); a
      // restore of the index only ("--staged" without "--worktree") keeps them.
      {"丢掉没提交的改动（git checkout / git restore）",
       R"rx(\bgit\b[^\n;&|]*\s(checkout|restore(?=[^\n;&|]*\s(--worktree|(?-i:-[a-zA-Z]*W))(?=[\s;&|)]|$)|(?![^\n;&|]*\s(--staged|(?-i:-[a-zA-Z]*S))(?=[\s;&|)]|$))))\s([^\n;&|]*\s)?["']?(\.|\*|:/|:\(top\))[\\/]?["']?(?=[\s;&|)]|$))rx"},
      // Container engines removing every unused container, image and volume.
      {"清掉容器 / 镜像 / 数据卷（prune）",
       R"rx(\b(docker|podman|nerdctl)(\.exe)?\b[^\n;&|]*\s(system\s+(prune|reset)|volume\s+prune|image\s+prune(?=[^\n;&|]*\s(-[a-z]*a[a-z]*|--all)(?=[\s;&|)=]|$))))rx"},

      // ---- secrets: dumps of the environment and of the keyrings (the
      // output goes back to the cloud like a file sent)
      {"读钥匙 / 凭据文件，输出会交给 Tovix",
       R"rx((^|[;&|(`{]\s*|\$\(\s*|\b(sudo|exec|command)\s+)(printenv|env)(\s+(-0|--null))?\s*(?=$|[;&|)>`}]))rx"},
      {"读钥匙 / 凭据文件，输出会交给 Tovix",
       R"rx((^|[;&|(`{]\s*|\$\(\s*)(export|declare|typeset)(\s+-[px]+)?\s*(?=$|[;&|)>`}])|(^|[;&|(`{]\s*|\$\(\s*)set\s*(?=$|[;&|)>`}])|\bcompgen\s+-[a-z]*[ev])rx"},
      {"读钥匙 / 凭据文件，输出会交给 Tovix", R"rx(/proc/[^\s/;&|]+/environ\b)rx"},
      {"读钥匙 / 凭据文件，输出会交给 Tovix",
       R"rx(\bsecret-tool\s+(lookup|search|get)\b|\bkwallet-query\b|\blssecret\b|\bkeyctl\s+(print|read|pipe)\b|\bsecurity\s+(find-(generic|internet)-password|dump-keychain|export)\b|\b(go)?pass\s+(show|-c|--clip)\b|\bgpg2?\b[^\n;&|]*--export-secret-(sub)?keys\b|\bbw\s+(get|list|export)\b|\bop\s+(read|item\s+get)\b|\bkeepassxc-cli\s+(show|export)\b|\bgh\s+auth\s+token\b|\bgit\s+credential\s+fill\b|\baws\s+configure\s+(get|export-credentials)\b|\bgcloud\s+auth\s+print-(access|identity)-token\b|\bdocker-credential-[\w-]+\s+get\b)rx"},

      // ---- shapes the rules cannot read through
      // A shell or an interpreter that runs what comes down a pipe or from a
      // here-string ("xxd -r -p | sh", "rev <<< … | sh", "openssl enc -d … | sh").
      {"看不清要做什么的命令", cat(R"rx(\|&?\s*)rx", kRunsNext, kShellReadingInput)},
      {"看不清要做什么的命令", cat(R"rx(\|&?\s*)rx", kRunsNext, kInterpreterReadingInput)},
      {"看不清要做什么的命令",
       R"rx(\b((ba|z|da|k|mk)?sh|python[0-9.]*|perl|ruby|node|php)\s+(-[a-zA-Z]+\s+)*(<<<|<\()|(\bsource|(^|[\s;&|(])\.)\s+(<\(|/dev/stdin\b|/proc/self/fd/0\b))rx"},
      // A shell given a substitution as its script ("bash -c "$(…)"").
      {"看不清要做什么的命令", R"rx(\b(ba|z|da|k|mk)?sh\s+(-[a-zA-Z]+\s+)*-[a-zA-Z]*c\s+["']?(\$\(|`))rx"},
      // Interpreter one-liners that reach files, processes or the network.
      {"看不清要做什么的命令",
       R"rx(\b(python[0-9.]*|pypy[0-9.]*)(\s+-[a-zA-Z]+)*\s+-[a-zA-Z]*c\b\s*("[^"\n]*|'[^'\n]*|[^\s;&|'"]*)(\bos\b|\bsubprocess\b|\bshutil\b|\bsocket\b|\burllib|\bhttp|\brequests\b|\bopen\s*\(|\bpathlib\b|\bPath\s*\(|__import__|\bexec\s*\(|\beval\s*\(|\bcompile\s*\(|\bctypes\b|\bpty\b|\bimportlib\b|\bgetattr\s*\(|\bglob\b|\bbuiltins\b|\bpickle\b|\bmarshal\b|\bbase64\b|\bcodecs\b|\bzlib\b|\bio\b))rx"},
      {"看不清要做什么的命令",
       R"rx(\bperl(\s+-[a-zA-Z]+)*\s+-[a-zA-Z]*[eE]\b\s*("[^"\n]*|'[^'\n]*|[^\s;&|'"]*)(\bsystem\b|\bexec\b|`|\bqx\b|\bopen\b|\bunlink\b|\brmtree\b|\brename\b|\bsocket\b|\bIO::|\bLWP\b|\bHTTP::|\brequire\b|\buse\s|\beval\b|\bfork\b|\bkill\b|\bchmod\b|\bchown\b|\bmkdir\b|\brmdir\b|\bsymlink\b|\bFile::|\bpack\b|\bdo\s)|\bperl\b[^\n;&|]*\s-M[\w:]+)rx"},
      {"看不清要做什么的命令",
       R"rx(\b(node|nodejs|deno|bun)(\s+-[-a-zA-Z]+)*\s+(-e|--eval|-p|--print|-pe|eval)\b\s*("[^"\n]*|'[^'\n]*|[^\s;&|'"]*)(\brequire\b|\bimport\b|\bprocess\b|child_process|\bfs\b|\bnet\b|\bhttps?\b|\bfetch\b|\beval\b|\bFunction\b|\bDeno\b|\bBun\b|\bglobalThis\b|\bmodule\b|\bBuffer\b))rx"},
      {"看不清要做什么的命令",
       R"rx(\bruby(\s+-[a-zA-Z]+)*\s+-[a-zA-Z]*e\b\s*("[^"\n]*|'[^'\n]*|[^\s;&|'"]*)(\bsystem\b|\bexec\b|\bspawn\b|`|%x|\bFile\b|\bDir\b|\bIO\b|\bopen\b|\brequire\b|\bSocket\b|\bNet::|\bKernel\b|\beval\b|\bsend\b|\bfork\b|\bProcess\b|\bFileUtils\b|\bObjectSpace\b|\binstance_eval\b|\bpack\b))rx"},
      {"看不清要做什么的命令",
       R"rx(\bphp(\s+-[a-zA-Z]+)*\s+-r\b\s*("[^"\n]*|'[^'\n]*|[^\s;&|'"]*)(system|exec|passthru|popen|proc_open|file_|fopen|unlink|fsockopen|curl_|eval|assert|include|require|`))rx"},
      {"看不清要做什么的命令",
       R"rx(\b[gmn]?awk\b[^\n;&|'"]*('[^'\n]*|"[^"\n]*)(\bsystem\s*\(|\|\s*getline\b|\|&))rx"},

      // ---- whole classes of destruction
      {"粉碎文件（shred，删了找不回）", R"rx(\bshred\b(?=\s))rx"},
      {"清空文件内容（truncate）", R"rx(\btruncate\b[^\n;&|]*(\s-s\s*|--size[=\s]+)0+(?=[\s;&|)]|$))rx"},
      {"批量改文件内容（sed -i 改好几个文件）",
       R"rx((\bxargs\b[^\n;&|]*|-exec(dir)?\s+)\b[gs]?sed\b[^\n;&|]*(\s(?-i:-[a-zA-Z]*i)|--in-place))rx"},
      {"同步时删掉文件（rsync --delete）", R"rx(\brsync\b[^\n;&|]*\s--(delete[\w-]*|del|remove-source-files)\b)rx"},
      {"打包后删掉原文件（--remove-files / zip -m）",
       R"rx(\b(tar|bsdtar|gtar)\b[^\n;&|]*\s--remove-files\b|\bzip\b[^\n;&|]*\s((?-i:-[a-zA-Z0-9]*m[a-zA-Z0-9]*)|--move)(?=\s)|\b7za?\s+a\b[^\n;&|]*\s-sdel\b)rx"},
      {"递归收掉权限（chmod -R 000）",
       R"rx(\bchmod\b(?=[^\n;&|]*\s((?-i:-[a-zA-Z]*R)|--recursive)(?=\s))[^\n;&|]*\s(0+|[augo]*-rwx|[augo]*=|u=,g=,o=)(?=[\s;&|)]|$))rx"},
      {"递归改家目录的所有者（chown -R）",
       R"rx(\b(chown|chgrp)\b(?=[^\n;&|]*\s((?-i:-[a-zA-Z]*R)|--recursive)(?=\s))[^\n;&|]*\s["']?(~|\$HOME|\$\{HOME\}|/home|/root)(/[^\s/;&|"']*)?/?["']?(?=[\s;&|)]|$))rx"},
      {"用本地覆盖整个远端（git push --mirror）", R"rx(\bgit\b[^\n;&|]*\spush\b[^\n;&|]*\s--mirror\b)rx"},
      {"强删分支（git branch -D）",
       R"rx(\bgit\b[^\n;&|]*\sbranch\b[^\n;&|]*\s((?-i:-[a-zA-Z]*D[a-zA-Z]*)|--delete\s+--force|--force\s+--delete|(?-i:-[a-zA-Z]*(df|fd)))(?=[\s;&|)]|$))rx"},
      {"清掉 git 找回旧提交的记录（reflog / gc --prune）",
       R"rx(\bgit\b[^\n;&|]*\sreflog\s+(expire|delete)\b|\bgit\b[^\n;&|]*\sgc\b[^\n;&|]*--prune=(now|all)\b)rx"},
      {"删云端 / 集群 / 数据库里的东西",
       R"rx(\bgh\s+repo\s+delete\b|\baws\s+s3\s+(rm\b[^\n;&|]*--recursive|rb\b[^\n;&|]*--force)|\baws\s+s3api\s+delete-bucket\b|\bgsutil\b[^\n;&|]*\s(rm\s+-[a-zA-Z]*r|rb)\b|\b(kubectl|oc)\b[^\n;&|]*\sdelete\s+([^\n;&|]*\s)?(ns|namespaces?|--all|-A)(?=[\s;&|)]|$)|\bredis-cli\b[^\n;&|]*\b(FLUSHALL|FLUSHDB)\b|\b(dropdb|dropuser)\b|\bdropDatabase\s*\(|\bterraform\s+(destroy\b|apply\b[^\n;&|]*\s-destroy\b)|\bhelm\s+(uninstall|delete)\b|\baz\s+group\s+delete\b|\bgcloud\b[^\n;&|]*\sdelete\b|\bheroku\s+apps:destroy\b)rx"},
      {"一下删掉一批容器 / 镜像（docker rm $(…)）",
       R"rx(\b(docker|podman|nerdctl)\s+((container|image|volume|network)\s+)?(rm|rmi|kill)\b[^\n;&|]*(\$\(|`))rx"},
      {"卸载软件包",
       R"rx(\b(apt|apt-get|aptitude)\s+(-\S+\s+)*(remove|purge|autoremove)\b|\bdpkg\s+(-\S+\s+)*(-r|-P|--remove|--purge)(?=\s)|\b(dnf|yum|microdnf)\s+(-\S+\s+)*(remove|erase|autoremove)\b|\bpacman\s+(-\S+\s+)*(?-i:-R)|\bzypper\s+(-\S+\s+)*(rm|remove)\b|\bsnap\s+remove\b|\bflatpak\s+(uninstall|remove)\b|\b(pip[0-9.]*|pipx)\s+uninstall\b|\bnpm\s+(uninstall|un|rm|remove|r)\b[^\n;&|]*\s(-g|--global)\b|\bbrew\s+(uninstall|remove|rm)\b|\bapk\s+del\b|\brpm\s+(-\S+\s+)*-e(?=\s))rx"},
      {"把这台电脑的命令行交给别人（反向连接）",
       R"rx(/dev/(tcp|udp)/|\b(nc|ncat|netcat|nc\.traditional|nc\.openbsd)\b[^\n;&|]*\s((?-i:-[a-zA-Z]*[ec])(?=[\s/])|--exec\b|--sh-exec\b|--lua-exec\b)|\bsocat\b[^\n;&|]*\b(exec|system):|\bmkfifo\b[^\n]*\b(nc|ncat|netcat|openssl|telnet)\b|\b(telnet|openssl\s+s_client)\b[^\n]*\|\s*(ba)?sh\b|\bpty\.spawn\b)rx"},
      {"加开机 / 定时自动运行的东西",
       R"rx((>|\btee\b|\b(cp|mv|ln|install|rsync)\b)[^\n]*?(\.config/autostart/|\.config/systemd/user/|\.local/share/systemd/user/|/etc/systemd/|/etc/cron|/var/spool/cron|/etc/init\.d/|/etc/rc\.local\b|/etc/xdg/autostart/|/etc/profile\.d/|\.config/environment\.d/)|\bsystemd-run\b[^\n;&|]*--on-(calendar|boot|active|unit-active|startup)|\bloginctl\s+enable-linger\b|(^|[;&|]\s*)at\s+(now|midnight|noon|teatime|tomorrow|\d))rx"},
      {"从网址装软件包（装的时候就会运行里面的脚本）",
       R"rx(\b(pip[0-9.]*|pipx|uv\s+pip|python[0-9.]*\s+-m\s+pip)\s+install\b[^\n;&|]*\s["']?(https?://|git\+|git://|ftp://|file:)|\b(npm|pnpm|yarn|bun)\s+(install|i|add|a)\b[^\n;&|]*\s["']?(https?://|git\+|git://|github:|gitlab:|bitbucket:|gist:))rx"},
  };
  // clang-format on
}

namespace helper {
const std::string_view kIfs = R"rx((?i)\$\{IFS\}|\$IFS)rx";
const std::string_view kEval = R"rx((?i)\beval\s+'([^']*)')rx";
const std::string_view kPowershell =
    R"rx((?i)\b(powershell|pwsh)(\.exe)?\b[^\n]*?\s-c(ommand)?\s+["']?([^"'\n]*)["']?)rx";
const std::string_view kCmd = R"rx((?i)\bcmd(\.exe)?\s+/[ck]\s+"?([^"\n]*)"?)rx";
const std::string_view kShSingle = R"rx((?i)(?:ba|z|da)?sh\s+-[a-z]*c\s+'([^']*)')rx";
const std::string_view kShDouble = R"rx((?i)(?:ba|z|da)?sh\s+-[a-z]*c\s+"([^"]*)")rx";
const std::string kEncodedBlob = cat("(?i)", kEncodedSwitch, R"rx((?P<b64>[A-Za-z0-9+/=]{8,}))rx");
const std::string_view kPlainBlob = R"rx(([A-Za-z0-9+/]{16,}={0,2}))rx";
const std::string_view kBlobTrigger = R"rx((?i)base64\b.*(-d|--decode|-D)\b|FromBase64String)rx";
const std::string_view kSecretFilePiece = kSecretFile;
}  // namespace helper

}  // namespace tovix::danger::detail
