<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>IncomingCallAlert</name>
    <message>
        <source>%1 – call ringing</source>
        <translation>%1 – 來電響鈴中</translation>
    </message>
</context>
<context>
    <name>IncomingCallNotice</name>
    <message>
        <source>An unknown caller</source>
        <translation>不明來電者</translation>
    </message>
    <message>
        <source>Incoming call</source>
        <translation>來電</translation>
    </message>
    <message>
        <source>%1 is calling.</source>
        <translation>%1 來電。</translation>
    </message>
    <message>
        <source>Answer</source>
        <translation>接聽</translation>
    </message>
    <message>
        <source>Decline</source>
        <translation>拒接</translation>
    </message>
</context>
<context>
    <name>TfrmServer</name>
    <message>
        <source>Patient Information</source>
        <translation>病患資料</translation>
    </message>
    <message>
        <source>Patient Name</source>
        <translation>病患姓名</translation>
    </message>
    <message>
        <source>Patient name</source>
        <translation>病患姓名</translation>
    </message>
    <message>
        <source>Gender</source>
        <translation>性別</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>病歷號</translation>
    </message>
    <message>
        <source>Patient ID</source>
        <translation>病歷號</translation>
    </message>
    <message>
        <source>Phone Number</source>
        <translation>電話號碼</translation>
    </message>
    <message>
        <source>Phone number</source>
        <translation>電話號碼</translation>
    </message>
    <message>
        <source>Observation Value</source>
        <translation>觀察值</translation>
    </message>
    <message>
        <source>Observation value</source>
        <translation>觀察值</translation>
    </message>
    <message>
        <source>Drug Allergy Description</source>
        <translation>藥物過敏說明</translation>
    </message>
    <message>
        <source>Drug allergy description</source>
        <translation>藥物過敏說明</translation>
    </message>
    <message>
        <source>Allergy severity</source>
        <translation>過敏嚴重程度</translation>
    </message>
    <message>
        <source>Send referral</source>
        <translation>傳送轉診</translation>
    </message>
    <message>
        <source>not configured</source>
        <translation>尚未設定</translation>
    </message>
    <message>
        <source>referral status</source>
        <translation>轉診狀態</translation>
    </message>
    <message>
        <source>Retry referral</source>
        <translation>重送轉診</translation>
    </message>
    <message>
        <source>send the held referral again</source>
        <translation>再次傳送被保留的轉診</translation>
    </message>
    <message>
        <source>Discard referral</source>
        <translation>捨棄轉診</translation>
    </message>
    <message>
        <source>discard the held referral</source>
        <translation>捨棄被保留的轉診</translation>
    </message>
    <message>
        <source>record view</source>
        <translation>病歷檢視</translation>
    </message>
    <message>
        <source>local IP addresses</source>
        <translation>本機 IP 位址</translation>
    </message>
    <message>
        <source>Local IP Address(es):</source>
        <translation>本機 IP 位址：</translation>
    </message>
    <message>
        <source>an example of Patient Information: fill in the example patient</source>
        <translation>病患資料範例：填入範例病患</translation>
    </message>
    <message>
        <source>an example of Patient Information</source>
        <translation>病患資料範例</translation>
    </message>
    <message>
        <source>Clear all Patient Information</source>
        <translation>清除所有病患資料</translation>
    </message>
    <message>
        <source>record service state</source>
        <translation>病歷服務狀態</translation>
    </message>
    <message>
        <source>Skype Control</source>
        <translation>Skype 控制</translation>
    </message>
    <message>
        <source>Step 1: Attach Skype</source>
        <translation>步驟一：連接 Skype</translation>
    </message>
    <message>
        <source>choose &quot;Allow this program to use Skype&quot; if prompt message appears</source>
        <translation>若出現提示訊息，請選擇「Allow this program to use Skype」（允許此程式使用 Skype）</translation>
    </message>
    <message>
        <source>Step 2: dial the Skype name in the name box</source>
        <translation>步驟二：撥打名稱欄中的 Skype 名稱</translation>
    </message>
    <message>
        <source>Step 2: dial the following Skype name you assign</source>
        <translation>步驟二：撥打下方指定的 Skype 名稱</translation>
    </message>
    <message>
        <source>Skype name to dial</source>
        <translation>要撥打的 Skype 名稱</translation>
    </message>
    <message>
        <source>Skype status</source>
        <translation>Skype 狀態</translation>
    </message>
    <message>
        <source>Not attached to Skype. Press Step 1.</source>
        <translation>尚未連接 Skype。請按步驟一。</translation>
    </message>
    <message>
        <source>Hang up the current call</source>
        <translation>掛斷目前的通話</translation>
    </message>
    <message>
        <source>Hang up</source>
        <translation>掛斷</translation>
    </message>
    <message>
        <source>ends the current call</source>
        <translation>結束目前的通話</translation>
    </message>
    <message>
        <source>incoming call</source>
        <translation>來電</translation>
    </message>
    <message>
        <source>Answer the incoming call</source>
        <translation>接聽來電</translation>
    </message>
    <message>
        <source>Answer</source>
        <translation>接聽</translation>
    </message>
    <message>
        <source>answers the call coming in</source>
        <translation>接聽打進來的電話</translation>
    </message>
    <message>
        <source>Decline the incoming call</source>
        <translation>拒接來電</translation>
    </message>
    <message>
        <source>Decline</source>
        <translation>拒接</translation>
    </message>
    <message>
        <source>declines the call coming in</source>
        <translation>拒接打進來的電話</translation>
    </message>
    <message>
        <source>telephone line state</source>
        <translation>電話線路狀態</translation>
    </message>
    <message>
        <source>Line: unknown until Skype is attached.</source>
        <translation>線路：連接 Skype 後才能得知。</translation>
    </message>
    <message>
        <source>phone state</source>
        <translation>電話狀態</translation>
    </message>
</context>
<context>
    <name>tolvane::DialHistory</name>
    <message>
        <source>Cannot open file %1</source>
        <translation>無法開啟檔案 %1</translation>
    </message>
    <message>
        <source>Cannot create file %1</source>
        <translation>無法建立檔案 %1</translation>
    </message>
</context>
<context>
    <name>tolvane::ErrorBox</name>
    <message>
        <source>Unknown exception</source>
        <translation>不明的例外狀況</translation>
    </message>
</context>
<context>
    <name>tolvane::PhoneCheck</name>
    <message>
        <source>The phone program could not be started: %1.</source>
        <translation>無法啟動電話程式：%1。</translation>
    </message>
    <message>
        <source>Registered as %1.</source>
        <translation>已註冊為 %1。</translation>
    </message>
    <message>
        <source>Not registered: %1.</source>
        <translation>未註冊：%1。</translation>
    </message>
    <message>
        <source>The phone program ended without a word.</source>
        <translation>電話程式未留下任何訊息就結束了。</translation>
    </message>
    <message>
        <source>Not registered: %1</source>
        <translation>未註冊：%1</translation>
    </message>
</context>
<context>
    <name>tolvane::PhoneLaunch</name>
    <message>
        <source>No phone account: set domain and account_file in the [phone] group of %1, then start Tolvane again.</source>
        <translation>沒有電話帳號：請在 %1 的 [phone] 群組設定 domain 與 account_file，然後重新啟動 Tolvane。</translation>
    </message>
</context>
<context>
    <name>tolvane::PhoneProcess</name>
    <message>
        <source>Line: the phone program stopped; starting it again in %1 s</source>
        <translation>線路：電話程式已停止；%1 秒後重新啟動</translation>
    </message>
</context>
<context>
    <name>tolvane::ProgramUsage</name>
    <message>
        <source>
Referrals wait in $XDG_DATA_HOME/tolvane/outbox/ until acknowledged or
rejected. See /usr/share/doc/tolvane/docs/security.md and
/usr/share/doc/tolvane/docs/hl7.md; examples in /usr/share/doc/tolvane/docs/examples/.

Qt&apos;s own options (-platform NAME, -style NAME, ...) are taken as well.
Without a display, set QT_QPA_PLATFORM=offscreen: the window is not shown,
the record is still served. SIGINT and SIGTERM end the program as closing
its window does.
</source>
        <translation>
轉診會在 $XDG_DATA_HOME/tolvane/outbox/ 中等候，直到被確認或拒收。
請參閱 /usr/share/doc/tolvane/docs/security.md 與
/usr/share/doc/tolvane/docs/hl7.md；範例在 /usr/share/doc/tolvane/docs/examples/。

也接受 Qt 本身的選項（-platform NAME、-style NAME 等）。
沒有顯示器時請設定 QT_QPA_PLATFORM=offscreen：不顯示視窗，
但仍提供病歷。SIGINT 與 SIGTERM 會像關閉視窗一樣結束程式。
</translation>
    </message>
    <message>
        <source>Usage: tolvane [OPTION]...
Tolvane %1: serves one patient&apos;s referral record (HL7 v2.4 REF^I12 in XML,
Big5) to every client of TCP port 21, and dials Skype names from its window.

Options:
  -h, --help             print this help and exit
  -v, --version          print the version and exit
  --hl7-receiver HOST:PORT
                         send referrals (&quot;Send referral&quot;) to this HL7 MLLP
                         receiver for this run, in place of the file&apos;s
  --store-fhir-token     store the FHIR bearer token, the first line of
                         standard input, in the desktop keyring and exit
                         (an empty line removes it)

Configuration: %2 (the administrator&apos;s), then
$XDG_CONFIG_HOME/tolvane/tolvane.conf (by default ~/.config/tolvane/tolvane.conf),
which overrides it key by key except for the keys [locked] keys = GROUP.KEY, ...
of the first names. Booleans: true/false, yes/no, on/off, 1/0; durations: 30s,
2min. An unknown group or key, a key given twice or a bad value is refused;
without a display the program then ends with status 2. The groups:

</source>
        <translation>用法：tolvane [選項]...
Tolvane %1：將一位病患的轉診病歷（HL7 v2.4 REF^I12，XML 格式，Big5）
提供給 TCP 連接埠 21 的每個用戶端，並從視窗撥打 Skype 名稱。

選項：
  -h, --help             顯示此說明後結束
  -v, --version          顯示版本後結束
  --hl7-receiver HOST:PORT
                         本次執行將轉診（「傳送轉診」）送往此 HL7 MLLP
                         接收端，取代設定檔中的設定
  --store-fhir-token     將 FHIR 持有人權杖（標準輸入的第一行）存入
                         桌面金鑰圈後結束（空白行則將其移除）

設定檔：%2（管理員的設定），其次是
$XDG_CONFIG_HOME/tolvane/tolvane.conf（預設為 ~/.config/tolvane/tolvane.conf），
它逐項覆寫前者，但前者 [locked] keys = GROUP.KEY, ... 所列的項目除外。
布林值：true/false、yes/no、on/off、1/0；時間長度：30s、2min。
不明的群組或項目、重複的項目或錯誤的值都會被拒絕；
沒有顯示器時程式隨即以狀態 2 結束。各群組：

</translation>
    </message>
</context>
<context>
    <name>tolvane::ReferralSending</name>
    <message>
        <source>No HL7 receiver: set receiver=HOST:PORT in the [hl7] group of %1, or start tolvane with --hl7-receiver HOST:PORT</source>
        <translation>沒有 HL7 接收端：請在 %1 的 [hl7] 群組設定 receiver=HOST:PORT，或以 --hl7-receiver HOST:PORT 啟動 tolvane</translation>
    </message>
    <message>
        <source>to %1:%2 as an HL7 v2.4 referral</source>
        <translation>以 HL7 v2.4 轉診送往 %1:%2</translation>
    </message>
    <message>
        <source>to %1 as a FHIR transaction</source>
        <translation>以 FHIR 交易送往 %1</translation>
    </message>
    <message>
        <source>Sends the patient as it stands %1</source>
        <translation>依目前內容傳送病患資料，%1</translation>
    </message>
    <message>
        <source> and </source>
        <translation>，並</translation>
    </message>
    <message>
        <source>Enter the patient first: edit a field, or press &quot;Clear all Patient Information&quot; or &quot;an example of Patient Information&quot;</source>
        <translation>請先輸入病患：編輯任一欄位，或按「清除所有病患資料」或「病患資料範例」</translation>
    </message>
    <message>
        <source>HL7: %1 | FHIR: %2</source>
        <translation>HL7：%1 | FHIR：%2</translation>
    </message>
    <message>
        <source>sent as HL7 only, control id %1; not as FHIR: %2</source>
        <translation>僅以 HL7 傳送，控制碼 %1；未以 FHIR 傳送：%2</translation>
    </message>
</context>
<context>
    <name>tolvane::ServiceNotice</name>
    <message>
        <source>port and tls_port are both off in the [record] group of tolvane.conf</source>
        <translation>tolvane.conf 的 [record] 群組中 port 與 tls_port 皆已關閉</translation>
    </message>
    <message>
        <source>; </source>
        <translation>；</translation>
    </message>
    <message>
        <source>%1 (not serving the record)</source>
        <translation>%1（未提供病歷）</translation>
    </message>
    <message>
        <source>The record is not served: %1.</source>
        <translation>未提供病歷：%1。</translation>
    </message>
    <message>
        <source>Serving the patient record to every host that can reach port %1; see allow in tolvane.conf.</source>
        <translation>正在將病歷提供給所有能連到連接埠 %1 的主機；請參閱 tolvane.conf 中的 allow。</translation>
    </message>
</context>
<context>
    <name>tolvane::SettingsForm</name>
    <message>
        <source>Phone</source>
        <translation>電話</translation>
    </message>
    <message>
        <source>SIP address</source>
        <translation>SIP 位址</translation>
    </message>
    <message>
        <source>Authentication user</source>
        <translation>認證使用者</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密碼</translation>
    </message>
    <message>
        <source>Provider or outbound proxy</source>
        <translation>電信業者或外撥代理伺服器</translation>
    </message>
    <message>
        <source>Transport</source>
        <translation>傳輸方式</translation>
    </message>
    <message>
        <source>Media encryption</source>
        <translation>媒體加密</translation>
    </message>
    <message>
        <source>SIP domain</source>
        <translation>SIP 網域</translation>
    </message>
    <message>
        <source>Encryption required</source>
        <translation>必須加密</translation>
    </message>
    <message>
        <source>CA file</source>
        <translation>CA 檔案</translation>
    </message>
    <message>
        <source>Start the phone with Tolvane</source>
        <translation>隨 Tolvane 啟動電話</translation>
    </message>
    <message>
        <source>Record service</source>
        <translation>病歷服務</translation>
    </message>
    <message>
        <source>Listen on</source>
        <translation>監聽位址</translation>
    </message>
    <message>
        <source>Allow</source>
        <translation>允許</translation>
    </message>
    <message>
        <source>Plain port (0: off)</source>
        <translation>一般連接埠（0：關閉）</translation>
    </message>
    <message>
        <source>TLS port</source>
        <translation>TLS 連接埠</translation>
    </message>
    <message>
        <source>Certificate</source>
        <translation>憑證</translation>
    </message>
    <message>
        <source>Key</source>
        <translation>金鑰</translation>
    </message>
    <message>
        <source>Client CA</source>
        <translation>用戶端 CA</translation>
    </message>
    <message>
        <source>Hospital</source>
        <translation>醫院</translation>
    </message>
    <message>
        <source>Audit</source>
        <translation>稽核</translation>
    </message>
    <message>
        <source>Audit file</source>
        <translation>稽核檔案</translation>
    </message>
    <message>
        <source>Also to the system log</source>
        <translation>同時寫入系統日誌</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>登入</translation>
    </message>
    <message>
        <source>Start Tolvane at login</source>
        <translation>登入時啟動 Tolvane</translation>
    </message>
    <message>
        <source>administrator: %1</source>
        <translation>管理員：%1</translation>
    </message>
    <message>
        <source>default: %1</source>
        <translation>預設：%1</translation>
    </message>
    <message>
        <source>locked by the administrator in %1</source>
        <translation>已由管理員在 %1 鎖定</translation>
    </message>
    <message>
        <source>needed for the account</source>
        <translation>帳號需要此項</translation>
    </message>
    <message>
        <source>%1; nothing is written to it</source>
        <translation>%1；不會寫入任何內容</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>no quotes or line breaks</source>
        <translation>不可含引號或換行</translation>
    </message>
    <message>
        <source>a SIP address, such as sip:edge.example.org;transport=tls</source>
        <translation>須為 SIP 位址，例如 sip:edge.example.org;transport=tls</translation>
    </message>
    <message>
        <source>udp, tcp or tls</source>
        <translation>udp、tcp 或 tls</translation>
    </message>
    <message>
        <source>srtp, srtp-mand or dtls_srtp</source>
        <translation>srtp、srtp-mand 或 dtls_srtp</translation>
    </message>
    <message>
        <source>Receiver (HOST:PORT)</source>
        <translation>接收端（HOST:PORT）</translation>
    </message>
    <message>
        <source>TLS</source>
        <translation>TLS</translation>
    </message>
    <message>
        <source>Client certificate</source>
        <translation>用戶端憑證</translation>
    </message>
    <message>
        <source>Client key</source>
        <translation>用戶端金鑰</translation>
    </message>
    <message>
        <source>Assigning authority</source>
        <translation>指派機構</translation>
    </message>
    <message>
        <source>Facility</source>
        <translation>院所</translation>
    </message>
    <message>
        <source>Priority</source>
        <translation>優先等級</translation>
    </message>
    <message>
        <source>ACK timeout</source>
        <translation>ACK 逾時</translation>
    </message>
</context>
<context>
    <name>tolvane::SettingsPage</name>
    <message>
        <source>Could not create %1</source>
        <translation>無法建立 %1</translation>
    </message>
    <message>
        <source>Could not write %1: %2</source>
        <translation>無法寫入 %1：%2</translation>
    </message>
    <message>
        <source>(not set)</source>
        <translation>（未設定）</translation>
    </message>
    <message>
        <source>%1 error</source>
        <translation>%1 錯誤</translation>
    </message>
    <message>
        <source>%1:</source>
        <translation>%1：</translation>
    </message>
    <message>
        <source>Keep the password in the account file (readable by you only)</source>
        <translation>將密碼存放在帳號檔案中（僅您可讀取）</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>套用</translation>
    </message>
    <message>
        <source>Settings status</source>
        <translation>設定狀態</translation>
    </message>
    <message>
        <source>No desktop keyring (Secret Service) is running, so the password was not saved. Tick the box below to keep it in the account file %1 (mode 0600), then Apply again.</source>
        <translation>沒有執行中的桌面金鑰圈（Secret Service），因此密碼未儲存。請勾選下方方塊，將密碼存放在帳號檔案 %1（權限 0600）中，然後再按一次套用。</translation>
    </message>
    <message>
        <source>The password was not saved: %1.</source>
        <translation>密碼未儲存：%1。</translation>
    </message>
    <message>
        <source>Nothing was applied: the password has nowhere to go yet.</source>
        <translation>未套用任何設定：密碼尚無存放之處。</translation>
    </message>
    <message>
        <source>Not applied: %1</source>
        <translation>未套用：%1</translation>
    </message>
    <message>
        <source>Applied.</source>
        <translation>已套用。</translation>
    </message>
    <message>
        <source>Applied. These take effect at the next start of Tolvane: %1.</source>
        <translation>已套用。以下設定在下次啟動 Tolvane 時生效：%1。</translation>
    </message>
    <message>
        <source>Could not remove %1</source>
        <translation>無法移除 %1</translation>
    </message>
    <message>
        <source>Test connection</source>
        <translation>測試連線</translation>
    </message>
    <message>
        <source>Test connection result</source>
        <translation>連線測試結果</translation>
    </message>
    <message>
        <source>Not tested: %1</source>
        <translation>未測試：%1</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>連線中...</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>測試</translation>
    </message>
    <message>
        <source>Test the phone account</source>
        <translation>測試電話帳號</translation>
    </message>
    <message>
        <source>Phone test result</source>
        <translation>電話測試結果</translation>
    </message>
    <message>
        <source>Apply first: the test registers the account as applied.</source>
        <translation>請先套用：測試會以已套用的設定註冊帳號。</translation>
    </message>
    <message>
        <source>Not tested: no phone account is set, or the phone is turned off.</source>
        <translation>未測試：尚未設定電話帳號，或電話已關閉。</translation>
    </message>
    <message>
        <source>Not tested: the phone program skype-standin is neither in %1 nor on PATH.</source>
        <translation>未測試：電話程式 skype-standin 不在 %1 中，也不在 PATH 上。</translation>
    </message>
    <message>
        <source>Registering...</source>
        <translation>註冊中...</translation>
    </message>
</context>
<context>
    <name>tolvane::SkypeStatus</name>
    <message>
        <source>the other side</source>
        <translation>對方</translation>
    </message>
    <message>
        <source>Not attached to Skype. Press Step 1 first.</source>
        <translation>尚未連接 Skype。請先按步驟一。</translation>
    </message>
    <message>
        <source>No Skype name to call: type one first.</source>
        <translation>沒有要撥打的 Skype 名稱：請先輸入。</translation>
    </message>
    <message>
        <source>Skype cannot call this name.</source>
        <translation>Skype 無法撥打此名稱。</translation>
    </message>
    <message>
        <source>The call has already ended.</source>
        <translation>通話已結束。</translation>
    </message>
    <message>
        <source>Skype no longer knows this call.</source>
        <translation>Skype 已無此通話的紀錄。</translation>
    </message>
    <message>
        <source>Skype reported error %1.</source>
        <translation>Skype 回報錯誤 %1。</translation>
    </message>
    <message>
        <source>Skype could not do that: %1.</source>
        <translation>Skype 無法執行：%1。</translation>
    </message>
    <message>
        <source>Not allowed with Skype protocol %1.</source>
        <translation>Skype 協定 %1 不允許此操作。</translation>
    </message>
    <message>
        <source>Not allowed with this Skype protocol.</source>
        <translation>此 Skype 協定不允許此操作。</translation>
    </message>
    <message>
        <source>Calling %1…</source>
        <translation>正在撥打給 %1…</translation>
    </message>
    <message>
        <source>an unknown fault</source>
        <translation>不明的故障</translation>
    </message>
    <message>
        <source>no such Skype name or number</source>
        <translation>沒有此 Skype 名稱或號碼</translation>
    </message>
    <message>
        <source>the other side is offline</source>
        <translation>對方離線</translation>
    </message>
    <message>
        <source>no proxy found</source>
        <translation>找不到代理伺服器</translation>
    </message>
    <message>
        <source>the session ended</source>
        <translation>工作階段已結束</translation>
    </message>
    <message>
        <source>no common codec</source>
        <translation>沒有共通的編解碼器</translation>
    </message>
    <message>
        <source>a sound device fault</source>
        <translation>音訊裝置故障</translation>
    </message>
    <message>
        <source>the other side&apos;s sound device</source>
        <translation>對方的音訊裝置</translation>
    </message>
    <message>
        <source>blocked by the other side</source>
        <translation>被對方封鎖</translation>
    </message>
    <message>
        <source>not a contact of the other side</source>
        <translation>不是對方的聯絡人</translation>
    </message>
    <message>
        <source>not authorised by the other side</source>
        <translation>未獲對方授權</translation>
    </message>
    <message>
        <source>a sound recording fault</source>
        <translation>錄音故障</translation>
    </message>
    <message>
        <source>reason %1</source>
        <translation>原因 %1</translation>
    </message>
    <message>
        <source>Not attached to Skype. Press Step 1.</source>
        <translation>尚未連接 Skype。請按步驟一。</translation>
    </message>
    <message>
        <source>Looking for Skype…</source>
        <translation>正在尋找 Skype…</translation>
    </message>
    <message>
        <source>No answer from Skype. Is it running?</source>
        <translation>Skype 沒有回應。Skype 是否正在執行？</translation>
    </message>
    <message>
        <source>Waiting for Skype to allow access…</source>
        <translation>正在等待 Skype 允許存取…</translation>
    </message>
    <message>
        <source>Attached to Skype (protocol %1).</source>
        <translation>已連接 Skype（協定 %1）。</translation>
    </message>
    <message>
        <source>Skype refused access. Allow it in Skype, then press Step 1.</source>
        <translation>Skype 拒絕存取。請在 Skype 中允許，然後按步驟一。</translation>
    </message>
    <message>
        <source>Skype is not available: not running or not signed in.</source>
        <translation>無法使用 Skype：未執行或未登入。</translation>
    </message>
    <message>
        <source>Skype is available again. Press Step 1.</source>
        <translation>Skype 已可使用。請按步驟一。</translation>
    </message>
    <message>
        <source>Line: unknown until Skype is attached.</source>
        <translation>線路：連接 Skype 後才能得知。</translation>
    </message>
    <message>
        <source>Line: asking Skype…</source>
        <translation>線路：正在詢問 Skype…</translation>
    </message>
    <message>
        <source>Line: not registered with the telephone provider.</source>
        <translation>線路：未向電信業者註冊。</translation>
    </message>
    <message>
        <source>Line: registering with the telephone provider…</source>
        <translation>線路：正在向電信業者註冊…</translation>
    </message>
    <message>
        <source>Line: going offline…</source>
        <translation>線路：正在離線…</translation>
    </message>
    <message>
        <source>Line: registered with the telephone provider.</source>
        <translation>線路：已向電信業者註冊。</translation>
    </message>
    <message>
        <source>Line: Skype is signed out.</source>
        <translation>線路：Skype 已登出。</translation>
    </message>
    <message>
        <source>an unknown caller</source>
        <translation>不明來電者</translation>
    </message>
    <message>
        <source>Incoming call from %1</source>
        <translation>%1 來電</translation>
    </message>
    <message>
        <source>Missed call from %1</source>
        <translation>%1 的未接來電</translation>
    </message>
    <message>
        <source>Missed call from %1 at %2</source>
        <translation>%2 %1 的未接來電</translation>
    </message>
    <message>
        <source>HH:mm</source>
        <comment>the time of a missed call (QTime format)</comment>
        <translation>Ah:mm</translation>
    </message>
    <message>
        <source>Ringing %1…</source>
        <translation>正在響鈴：%1…</translation>
    </message>
    <message>
        <source>In call with %1 (%2)</source>
        <translation>與 %1 通話中（%2）</translation>
    </message>
    <message>
        <source>Call with %1 on hold (%2)</source>
        <translation>與 %1 的通話保留中（%2）</translation>
    </message>
    <message>
        <source>Call with %1 ended (%2).</source>
        <translation>與 %1 的通話已結束（%2）。</translation>
    </message>
    <message>
        <source>Call to %1 ended.</source>
        <translation>撥給 %1 的通話已結束。</translation>
    </message>
    <message>
        <source>The other side</source>
        <translation>對方</translation>
    </message>
    <message>
        <source>%1 is busy.</source>
        <translation>%1 忙線中。</translation>
    </message>
    <message>
        <source>%1 refused the call.</source>
        <translation>%1 拒絕了通話。</translation>
    </message>
    <message>
        <source>Call to %1 failed.</source>
        <translation>撥給 %1 的通話失敗。</translation>
    </message>
    <message>
        <source>Call to %1 failed: %2.</source>
        <translation>撥給 %1 的通話失敗：%2。</translation>
    </message>
    <message>
        <source>Missed call from %1.</source>
        <translation>%1 的未接來電。</translation>
    </message>
    <message>
        <source>Call to %1 cancelled.</source>
        <translation>撥給 %1 的通話已取消。</translation>
    </message>
    <message>
        <source>Call with %1: %2</source>
        <translation>與 %1 的通話：%2</translation>
    </message>
    <message>
        <source>the phone program stopped</source>
        <translation>電話程式已停止</translation>
    </message>
    <message>
        <source>Not attached: the phone program stopped.</source>
        <translation>未連接：電話程式已停止。</translation>
    </message>
    <message>
        <source>the provider refused the user name or password of %1</source>
        <translation>電信業者拒絕了 %1 的使用者名稱或密碼</translation>
    </message>
    <message>
        <source>the provider does not know the user %1</source>
        <translation>電信業者不認得使用者 %1</translation>
    </message>
    <message>
        <source>the provider of %1 cannot be reached</source>
        <translation>無法連上 %1 的電信業者</translation>
    </message>
    <message>
        <source>the TLS certificate of %1 was refused: it is not trusted, or not for that host</source>
        <translation>%1 的 TLS 憑證被拒絕：它不受信任，或不屬於該主機</translation>
    </message>
    <message>
        <source>%1 was refused: it offers no TLS 1.2 or later</source>
        <translation>%1 被拒絕：它不提供 TLS 1.2 或更新版本</translation>
    </message>
    <message>
        <source>the provider refused the registration (%1)</source>
        <translation>電信業者拒絕了註冊（%1）</translation>
    </message>
    <message>
        <source>the phone reports %1</source>
        <translation>電話回報 %1</translation>
    </message>
    <message>
        <source>The phone program stopped.</source>
        <translation>電話程式已停止。</translation>
    </message>
    <message>
        <source>Line: not registered: %1.</source>
        <translation>線路：未註冊：%1。</translation>
    </message>
    <message>
        <source>Line: registering again… Last try: %1.</source>
        <translation>線路：正在重新註冊… 上次嘗試：%1。</translation>
    </message>
    <message>
        <source>No sound device: calls carry no audio.</source>
        <translation>沒有音效裝置：通話沒有聲音。</translation>
    </message>
    <message>
        <source>No sound from %1 for %3 s (in call, %2)</source>
        <translation>%3 秒沒有聽到 %1 的聲音（通話中，%2）</translation>
    </message>
    <message>
        <source>In call with %1 (%2), without sound: no sound device</source>
        <translation>與 %1 通話中（%2），沒有聲音：沒有音效裝置</translation>
    </message>
    <message>
        <source>Call to %1 failed: the other side refused encrypted media.</source>
        <translation>撥給 %1 的通話失敗：對方拒絕加密的媒體。</translation>
    </message>
    <message>
        <source>Call to %1 failed: the connection to the other side was lost.</source>
        <translation>撥給 %1 的通話失敗：與對方的連線中斷。</translation>
    </message>
</context>
<context>
    <name>tolvane::TfrmServer</name>
    <message>
        <source>The phone program skype-standin is neither in %1 nor on PATH; the phone is not started.</source>
        <translation>電話程式 skype-standin 不在 %1 中，也不在 PATH 上；電話未啟動。</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>Audit trail: %1. The record is still served.</source>
        <translation>稽核紀錄：%1。病歷仍繼續提供。</translation>
    </message>
    <message>
        <source>Server IP Address:</source>
        <translation>伺服器 IP 位址：</translation>
    </message>
</context>
<context>
    <name>tolvane::hl7::ReceiverCheck</name>
    <message>
        <source>No answer from %1 within %2 s.</source>
        <translation>%1 在 %2 秒內沒有回應。</translation>
    </message>
    <message>
        <source>Connected to %1 over TLS; its certificate is trusted. Nothing was sent.</source>
        <translation>已透過 TLS 連上 %1；其憑證受信任。未傳送任何資料。</translation>
    </message>
    <message>
        <source>No receiver is set.</source>
        <translation>尚未設定接收端。</translation>
    </message>
    <message>
        <source>Connected to %1. Nothing was sent.</source>
        <translation>已連上 %1。未傳送任何資料。</translation>
    </message>
    <message>
        <source>Not connected to %1: %2.</source>
        <translation>未連上 %1：%2。</translation>
    </message>
    <message>
        <source>nothing accepts connections on that port</source>
        <translation>該連接埠上沒有程式接受連線</translation>
    </message>
    <message>
        <source>the host name is not known</source>
        <translation>無法辨識該主機名稱</translation>
    </message>
    <message>
        <source>the receiver ended the connection after the TLS handshake; it may not accept our certificate (client certificate and key)</source>
        <translation>接收端在 TLS 交握後結束連線；它可能不接受我們的憑證（用戶端憑證與金鑰）</translation>
    </message>
    <message>
        <source>the receiver closed the connection at once</source>
        <translation>接收端立即關閉了連線</translation>
    </message>
    <message>
        <source>the network cannot reach it</source>
        <translation>網路無法到達它</translation>
    </message>
</context>
<context>
    <name>tolvane::hl7::SendStatus</name>
    <message>
        <source>not configured</source>
        <translation>尚未設定</translation>
    </message>
    <message>
        <source>sending...</source>
        <translation>傳送中...</translation>
    </message>
    <message>
        <source>accepted, control id %1</source>
        <translation>已接受，控制碼 %1</translation>
    </message>
    <message>
        <source>held by the hospital, control id %1, patient ID %2: %3</source>
        <translation>醫院保留，控制碼 %1，病歷號 %2：%3</translation>
    </message>
    <message>
        <source>not sent: %1</source>
        <translation>未傳送：%1</translation>
    </message>
    <message>
        <source>discarded, control id %1</source>
        <translation>已捨棄，控制碼 %1</translation>
    </message>
    <message>
        <source>acknowledged, control id %1</source>
        <translation>已確認，控制碼 %1</translation>
    </message>
    <message>
        <source>rejected, control id %1: %2</source>
        <translation>已拒收，控制碼 %1：%2</translation>
    </message>
    <message numerus="yes">
        <source>queued, retrying (%n waiting)</source>
        <translation>
            <numerusform>已排入佇列，重試中（%n 筆等待中）</numerusform>
        </translation>
    </message>
</context>
</TS>
