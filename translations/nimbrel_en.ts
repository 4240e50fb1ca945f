<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru_RU">
<context>
    <name>ActivityHistory</name>
    <message>
        <source>Прервано: Nimbrel был закрыт</source>
        <translation>Interrupted: Nimbrel was closed</translation>
    </message>
</context>
<context>
    <name>AppDelegate</name>
    <message>
        <source>Настройки</source>
        <translation>Preferences</translation>
    </message>
</context>
<context>
    <name>AppStatus</name>
    <message>
        <source>Готово</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>Нет соединения</source>
        <translation>No connection</translation>
    </message>
    <message>
        <source>Не авторизован</source>
        <translation>Not signed in</translation>
    </message>
    <message>
        <source>Идёт синхронизация</source>
        <translation>Syncing</translation>
    </message>
    <message>
        <source>Синхронизирован</source>
        <translation>Synced</translation>
    </message>
    <message>
        <source>Удалённые здесь файлы вернулись из облака: %1</source>
        <translation>Files deleted here came back from the cloud: %1</translation>
    </message>
</context>
<context>
    <name>AppStore</name>
    <message>
        <source>Не удалось распознать токен</source>
        <translation>Could not recognise the token</translation>
    </message>
    <message>
        <source>Папка «%1» создана</source>
        <translation>Folder “%1” created</translation>
    </message>
    <message>
        <source>Переименовано в «%1»</source>
        <translation>Renamed to “%1”</translation>
    </message>
    <message>
        <source>«%1» перемещён в Корзину</source>
        <translation>“%1” moved to the Trash</translation>
    </message>
    <message>
        <source>В Корзину перемещено объектов: %1 из %2. Не удалось: %3 (и ещё %4)</source>
        <translation>Items moved to the Trash: %1 of %2. Failed: %3 (and %4 more)</translation>
    </message>
    <message>
        <source>В Корзину перемещено объектов: %1 из %2. Не удалось: %3</source>
        <translation>Items moved to the Trash: %1 of %2. Failed: %3</translation>
    </message>
    <message>
        <source>В Корзину перемещено объектов: %1</source>
        <translation>Items moved to the Trash: %1</translation>
    </message>
    <message>
        <source>«%1» восстановлен</source>
        <translation>“%1” restored</translation>
    </message>
    <message>
        <source>Корзина очищена</source>
        <translation>Trash emptied</translation>
    </message>
    <message>
        <source>Режим синхронизации: %1</source>
        <translation>Sync mode: %1</translation>
    </message>
    <message>
        <source>Убрано из избранного: %1</source>
        <translation>Removed from Favorites: %1</translation>
    </message>
    <message>
        <source>Добавлено в избранное: %1</source>
        <translation>Added to Favorites: %1</translation>
    </message>
    <message>
        <source>Некорректная публичная ссылка</source>
        <translation>Not a valid public link</translation>
    </message>
    <message>
        <source>Добавлено: %1</source>
        <translation>Added: %1</translation>
    </message>
    <message>
        <source>Убрано: %1</source>
        <translation>Removed: %1</translation>
    </message>
    <message>
        <source>Ссылка скопирована</source>
        <translation>Link copied</translation>
    </message>
    <message>
        <source>У ссылки есть пароль: введите его ещё раз или отметьте «Убрать пароль»</source>
        <translation>The link has a password: enter it again or tick “Remove the password”</translation>
    </message>
    <message>
        <source>Публичный доступ закрыт</source>
        <translation>Public access closed</translation>
    </message>
    <message>
        <source>Опубликовано: ссылка скопирована, по ней откроет любой, у кого она есть</source>
        <translation>Published: the link is copied; anyone who has it can open it</translation>
    </message>
    <message>
        <source>Передача отменена</source>
        <translation>Transfer cancelled</translation>
    </message>
    <message>
        <source>Файл сохранён: %1</source>
        <translation>File saved: %1</translation>
    </message>
    <message>
        <source>Не удалось прочитать папку «%1»</source>
        <translation>Could not read the folder “%1”</translation>
    </message>
    <message>
        <source>«%1» не загружен: %2</source>
        <translation>“%1” was not uploaded: %2</translation>
    </message>
    <message>
        <source>«%1» — символическая ссылка; ссылки не загружаются</source>
        <translation>“%1” is a symbolic link; links are not uploaded</translation>
    </message>
    <message>
        <source>Загрузка отменена, загружено объектов: %1</source>
        <translation>Upload cancelled; items uploaded: %1</translation>
    </message>
    <message>
        <source>Загрузка отменена</source>
        <translation>Upload cancelled</translation>
    </message>
    <message>
        <source>Загружено объектов: %1</source>
        <translation>Items uploaded: %1</translation>
    </message>
    <message>
        <source>Прервано: выход из аккаунта</source>
        <translation>Interrupted: signed out</translation>
    </message>
</context>
<context>
    <name>Autostart</name>
    <message>
        <source>Не удалось изменить автозапуск: %1</source>
        <translation>Could not change starting at login: %1</translation>
    </message>
    <message>
        <source>файл не удаляется</source>
        <translation>the file cannot be removed</translation>
    </message>
    <message>
        <source>путь к программе нельзя записать</source>
        <translation>the program&apos;s path cannot be written</translation>
    </message>
    <message>
        <source>папка автозапуска не создаётся</source>
        <translation>the autostart folder cannot be created</translation>
    </message>
    <message>
        <source>Nimbrel запущен с отдельной папкой настроек (например, демонстрация), поэтому автозапуск здесь не включается: при входе в систему запускается только основной профиль.</source>
        <translation>Nimbrel runs with a separate settings folder (the demo, for instance), so starting at login cannot be turned on here: a login starts only the main profile.</translation>
    </message>
</context>
<context>
    <name>BrowserTexts</name>
    <message numerus="yes">
        <source>%n объект(ов)</source>
        <translation>
            <numerusform>%n item</numerusform>
            <numerusform>%n items</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ByteCountFormatter</name>
    <message>
        <source>байт</source>
        <translation>bytes</translation>
    </message>
    <message>
        <source>КБ</source>
        <translation>KB</translation>
    </message>
    <message>
        <source>МБ</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>ГБ</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>ТБ</source>
        <translation>TB</translation>
    </message>
</context>
<context>
    <name>Cli</name>
    <message>
        <source>Получена только часть списка: %1 из %2</source>
        <translation>Only part of the listing arrived: %1 of %2</translation>
    </message>
    <message>
        <source>неизвестный режим «%1»: everywhere, computerOnly или cloudOnly</source>
        <translation>unknown mode “%1”: everywhere, computerOnly or cloudOnly</translation>
    </message>
    <message>
        <source>нужен --once: команда выполняет ровно один проход</source>
        <translation>--once is needed: the command makes exactly one run</translation>
    </message>
    <message>
        <source>шаблон «%1» не подходит: %2</source>
        <translation>the pattern “%1” cannot be used: %2</translation>
    </message>
    <message>
        <source>%1. Чтобы выполнить проход всё равно, добавьте --force</source>
        <translation>%1. To make a run anyway, add --force</translation>
    </message>
    <message>
        <source>Не удалось создать временную папку: %1</source>
        <translation>Could not create a temporary folder: %1</translation>
    </message>
    <message>
        <source>… и ещё %1</source>
        <translation>… and %1 more</translation>
    </message>
    <message>
        <source>Ничего не изменено (--dry-run).</source>
        <translation>Nothing was changed (--dry-run).</translation>
    </message>
    <message>
        <source>Не удалось сохранить настройки: %1</source>
        <translation>Could not save the settings: %1</translation>
    </message>
    <message>
        <source>Режим синхронизации: %1</source>
        <translation>Sync mode: %1</translation>
    </message>
    <message>
        <source>Не удалось прочитать файл токена «%1»</source>
        <translation>Could not read the token file “%1”</translation>
    </message>
    <message>
        <source>Файл токена «%1» пуст</source>
        <translation>The token file “%1” is empty</translation>
    </message>
    <message>
        <source>Не задан токен: укажите --token-file или NIMBREL_TOKEN, или войдите в приложении</source>
        <translation>No token: give --token-file or NIMBREL_TOKEN, or sign in in the app</translation>
    </message>
    <message>
        <source>Не удалось распознать токен</source>
        <translation>Could not recognise the token</translation>
    </message>
</context>
<context>
    <name>CloudPaths</name>
    <message>
        <source>%1 — копия</source>
        <translation>%1 copy</translation>
    </message>
    <message>
        <source>%1 — копия.%2</source>
        <translation>%1 copy.%2</translation>
    </message>
    <message>
        <source>Имя не может быть пустым</source>
        <translation>The name cannot be empty</translation>
    </message>
    <message>
        <source>Имена «.» и «..» недопустимы</source>
        <translation>The names “.” and “..” are not allowed</translation>
    </message>
    <message>
        <source>Имя не может содержать символ «/»</source>
        <translation>The name cannot contain “/”</translation>
    </message>
    <message>
        <source>Имя не может содержать управляющие символы</source>
        <translation>The name cannot contain control characters</translation>
    </message>
    <message>
        <source>файл</source>
        <translation>file</translation>
    </message>
</context>
<context>
    <name>CurlMulti</name>
    <message>
        <source>Некорректный адрес прокси-сервера</source>
        <translation>Not a valid proxy server address</translation>
    </message>
</context>
<context>
    <name>CurlRequest</name>
    <message>
        <source>Соединение с сервером прервано</source>
        <translation>The connection to the server was broken</translation>
    </message>
    <message>
        <source>Ошибка сети</source>
        <translation>Network error</translation>
    </message>
    <message>
        <source>файл изменился во время передачи</source>
        <translation>the file changed during the transfer</translation>
    </message>
    <message>
        <source>Сервер прислал больше данных, чем объявил</source>
        <translation>The server sent more data than it announced</translation>
    </message>
    <message>
        <source>Некорректный ответ</source>
        <translation>Not a valid reply</translation>
    </message>
    <message>
        <source>Сервер не найден</source>
        <translation>Server not found</translation>
    </message>
    <message>
        <source>Ошибка прокси-сервера</source>
        <translation>Proxy server error</translation>
    </message>
    <message>
        <source>Сервер отклонил соединение</source>
        <translation>The server refused the connection</translation>
    </message>
    <message>
        <source>Соединение с сервером прервано до ответа</source>
        <translation>The connection to the server was broken before the reply</translation>
    </message>
    <message>
        <source>Не удалось установить защищённое соединение: срок действия сертификата сервера истёк</source>
        <translation>Could not make a secure connection: the server’s certificate has expired</translation>
    </message>
    <message>
        <source>Не удалось установить защищённое соединение: сертификат сервера ещё не действует</source>
        <translation>Could not make a secure connection: the server’s certificate is not valid yet</translation>
    </message>
    <message>
        <source>Не удалось установить защищённое соединение: сертификат выдан другому серверу</source>
        <translation>Could not make a secure connection: the certificate was issued to another server</translation>
    </message>
    <message>
        <source>Не удалось установить защищённое соединение: сертификат сервера не заверен доверенным центром</source>
        <translation>Could not make a secure connection: the server’s certificate is not signed by a trusted authority</translation>
    </message>
    <message>
        <source>Не удалось прочитать файл сертификатов «%1»</source>
        <translation>Could not read the certificate file “%1”</translation>
    </message>
    <message>
        <source>Не удалось установить защищённое соединение</source>
        <translation>Could not make a secure connection</translation>
    </message>
    <message>
        <source>Некорректный URL</source>
        <translation>Not a valid URL</translation>
    </message>
</context>
<context>
    <name>DesktopPreferences</name>
    <message>
        <source>Запускать при входе в систему</source>
        <translation>Start at login</translation>
    </message>
    <message>
        <source>Показывать уведомления</source>
        <translation>Show notifications</translation>
    </message>
</context>
<context>
    <name>DiskAPIClient</name>
    <message>
        <source>Некорректный URL</source>
        <translation>Not a valid URL</translation>
    </message>
    <message>
        <source>Превышено время ожидания ответа сервера</source>
        <translation>The server took too long to reply</translation>
    </message>
    <message>
        <source>Некорректный ответ</source>
        <translation>Not a valid reply</translation>
    </message>
    <message>
        <source>Сервер вернул больше объектов, чем есть в папке</source>
        <translation>The server returned more items than the folder holds</translation>
    </message>
    <message>
        <source>Операция не завершилась вовремя</source>
        <translation>The operation did not finish in time</translation>
    </message>
    <message>
        <source>Операция завершилась с ошибкой</source>
        <translation>The operation failed</translation>
    </message>
    <message>
        <source>Ссылка не создана</source>
        <translation>The link was not created</translation>
    </message>
    <message>
        <source>Некорректная ссылка скачивания</source>
        <translation>Not a valid download address</translation>
    </message>
    <message>
        <source>Ошибка скачивания</source>
        <translation>Download error</translation>
    </message>
    <message>
        <source>Не удалось прочитать файл</source>
        <translation>Could not read the file</translation>
    </message>
    <message>
        <source>Некорректная ссылка загрузки</source>
        <translation>Not a valid upload address</translation>
    </message>
    <message>
        <source>Не удалось открыть файл</source>
        <translation>Could not open the file</translation>
    </message>
    <message>
        <source>Не удалось прочитать файл %1: %2</source>
        <translation>Could not read the file %1: %2</translation>
    </message>
    <message>
        <source>Ошибка загрузки</source>
        <translation>Upload error</translation>
    </message>
</context>
<context>
    <name>DiskAPIError</name>
    <message>
        <source>Не авторизован</source>
        <translation>Not signed in</translation>
    </message>
    <message>
        <source>Не удалось найти запрошенный ресурс</source>
        <translation>The requested item was not found</translation>
    </message>
    <message>
        <source>Недостаточно свободного места</source>
        <translation>Not enough free space</translation>
    </message>
    <message>
        <source>Ресурс уже существует</source>
        <translation>The item already exists</translation>
    </message>
    <message>
        <source>Слишком много запросов</source>
        <translation>Too many requests</translation>
    </message>
    <message>
        <source>Ошибка разбора ответа</source>
        <translation>The reply could not be read</translation>
    </message>
    <message>
        <source>Передача отменена</source>
        <translation>Transfer cancelled</translation>
    </message>
    <message>
        <source>Неизвестная ошибка</source>
        <translation>Unknown error</translation>
    </message>
</context>
<context>
    <name>DownloadSink</name>
    <message>
        <source>Не удалось сохранить файл %1: на этом месте папка</source>
        <translation>Could not save the file %1: a folder is in its place</translation>
    </message>
    <message>
        <source>Не удалось создать папку</source>
        <translation>Could not create the folder</translation>
    </message>
    <message>
        <source>Не удалось создать временный файл в папке</source>
        <translation>Could not create a temporary file in the folder</translation>
    </message>
    <message>
        <source>Не удалось записать файл</source>
        <translation>Could not write the file</translation>
    </message>
    <message>
        <source>Не удалось заменить файлом папку</source>
        <translation>Could not replace a folder with the file</translation>
    </message>
    <message>
        <source>Не удалось сохранить файл</source>
        <translation>Could not save the file</translation>
    </message>
</context>
<context>
    <name>FileBrowser</name>
    <message>
        <source>Загрузка…</source>
        <translation>Loading…</translation>
    </message>
</context>
<context>
    <name>FileManagerActions</name>
    <message>
        <source>Скопировать публичную ссылку</source>
        <translation>Copy Public Link</translation>
    </message>
    <message>
        <source>Освободить место</source>
        <translation>Free Up Space</translation>
    </message>
    <message>
        <source>Хранить на компьютере</source>
        <translation>Keep on This Computer</translation>
    </message>
    <message>
        <source>Открыть в Nimbrel</source>
        <translation>Open in Nimbrel</translation>
    </message>
    <message>
        <source>Войдите в аккаунт, чтобы выполнить действие «%1»</source>
        <translation>Sign in to your account to use “%1”</translation>
    </message>
    <message>
        <source>Всю папку синхронизации нельзя опубликовать: выберите файл или папку в ней</source>
        <translation>The whole sync folder cannot be published: choose a file or folder in it</translation>
    </message>
    <message>
        <source>«%1» ещё нет в облаке: ссылку можно получить после синхронизации</source>
        <translation>“%1” is not in the cloud yet: you can get its link once it is synced</translation>
    </message>
    <message>
        <source>Не удалось получить ссылку на «%1»: %2</source>
        <translation>Could not get a link to “%1”: %2</translation>
    </message>
    <message>
        <source>Аккаунт сменился, ссылка не скопирована</source>
        <translation>The account changed; the link was not copied</translation>
    </message>
    <message>
        <source>«%1» опубликован: публичная ссылка скопирована в буфер обмена</source>
        <translation>“%1” is published: its public link is copied to the clipboard</translation>
    </message>
    <message>
        <source>Публичная ссылка на «%1» скопирована в буфер обмена</source>
        <translation>The public link to “%1” is copied to the clipboard</translation>
    </message>
    <message>
        <source>Весь Диск</source>
        <translation>Entire Disk</translation>
    </message>
    <message>
        <source>Режим «%1» не изменён</source>
        <translation>The mode of “%1” is unchanged</translation>
    </message>
    <message>
        <source>Открыто в Nimbrel: %1</source>
        <translation>Opened in Nimbrel: %1</translation>
    </message>
</context>
<context>
    <name>FileTableModel</name>
    <message>
        <source>Режим: %1 (свой)</source>
        <translation>Mode: %1 (its own)</translation>
    </message>
    <message>
        <source>Режим: %1</source>
        <translation>Mode: %1</translation>
    </message>
    <message>
        <source>Имя</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Размер</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>Изменён</source>
        <translation>Modified</translation>
    </message>
    <message>
        <source>Синхр.</source>
        <translation>Sync</translation>
    </message>
</context>
<context>
    <name>FilesAndFoldersDialog</name>
    <message>
        <source>Загрузить в Nimbrel</source>
        <translation>Upload to Nimbrel</translation>
    </message>
    <message>
        <source>Загрузить</source>
        <translation>Upload</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Файлы и папки:</source>
        <translation>Files and folders:</translation>
    </message>
    <message>
        <source>Показывать:</source>
        <translation>Show:</translation>
    </message>
    <message>
        <source>Все файлы и папки (*)</source>
        <translation>All files and folders (*)</translation>
    </message>
</context>
<context>
    <name>HttpExchange</name>
    <message>
        <source>Соединение с сервером прервано</source>
        <translation>The connection to the server was broken</translation>
    </message>
    <message>
        <source>Небезопасный адрес: токен передаётся только по HTTPS</source>
        <translation>Unsafe address: the token is only sent over HTTPS</translation>
    </message>
    <message>
        <source>Некорректный заголовок запроса</source>
        <translation>Not a valid request header</translation>
    </message>
    <message>
        <source>Некорректный запрос</source>
        <translation>Not a valid request</translation>
    </message>
    <message>
        <source>Слишком много перенаправлений</source>
        <translation>Too many redirects</translation>
    </message>
    <message>
        <source>Небезопасное перенаправление</source>
        <translation>Unsafe redirect</translation>
    </message>
    <message>
        <source>Недопустимое перенаправление запроса</source>
        <translation>The request cannot be redirected</translation>
    </message>
    <message>
        <source>Перенаправление запроса с телом не поддерживается</source>
        <translation>A request with a body cannot be redirected</translation>
    </message>
</context>
<context>
    <name>IgnoreRules</name>
    <message>
        <source>Пустой шаблон ничего не исключает</source>
        <translation>An empty pattern excludes nothing</translation>
    </message>
    <message>
        <source>Шаблон не может содержать перевод строки или нулевой символ</source>
        <translation>A pattern cannot contain a line break or a null character</translation>
    </message>
    <message>
        <source>Шаблон из одних «/» исключил бы всю папку синхронизации</source>
        <translation>A pattern of nothing but “/” would exclude the whole sync folder</translation>
    </message>
</context>
<context>
    <name>IgnoreRulesEditor</name>
    <message>
        <source>Добавить</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Файлы и папки, подходящие под эти шаблоны, не загружаются в облако, не скачиваются и не удаляются ни на одной стороне.</source>
        <translation>Files and folders that match these patterns are neither uploaded to the cloud nor downloaded, and are deleted on neither side.</translation>
    </message>
    <message>
        <source>Новый шаблон, например *.tmp</source>
        <translation>New pattern, for example *.tmp</translation>
    </message>
    <message>
        <source>Восстановить список по умолчанию</source>
        <translation>Restore the Default List</translation>
    </message>
    <message>
        <source>* — любые символы, ? — один символ, [abc] — один из символов; «/» в конце — только папки, «/» в начале — только в корне папки синхронизации; (?i) в начале — без учёта регистра.</source>
        <translation>* — any characters, ? — one character, [abc] — one of the characters; “/” at the end — folders only, “/” at the start — only at the top of the sync folder; (?i) at the start — ignoring case.</translation>
    </message>
    <message>
        <source>Нет шаблонов</source>
        <translation>No patterns</translation>
    </message>
    <message numerus="yes">
        <source>%n шаблон(ов)</source>
        <translation>
            <numerusform>%n pattern</numerusform>
            <numerusform>%n patterns</numerusform>
        </translation>
    </message>
    <message>
        <source>Исключения</source>
        <translation>Exclusions</translation>
    </message>
    <message>
        <source>Готово</source>
        <translation>Done</translation>
    </message>
</context>
<context>
    <name>LaunchOptions</name>
    <message>
        <source>После %1 нужен путь к файлу или папке</source>
        <translation>%1 needs the path of a file or folder after it</translation>
    </message>
    <message>
        <source>Выберите один файл или папку</source>
        <translation>Choose one file or folder</translation>
    </message>
    <message>
        <source>Укажите одно действие</source>
        <translation>Give one action</translation>
    </message>
</context>
<context>
    <name>LoginView</name>
    <message>
        <source>Войдите, чтобы синхронизировать файлы</source>
        <translation>Sign in to sync your files</translation>
    </message>
    <message>
        <source>Войти через браузер</source>
        <translation>Sign in with the browser</translation>
    </message>
    <message>
        <source>Продолжить</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>Если браузер не открылся, откройте этот адрес в нём сами:</source>
        <translation>If the browser did not open, open this address in it yourself:</translation>
    </message>
    <message>
        <source>Копировать</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Скопировано</source>
        <translation>Copied</translation>
    </message>
    <message>
        <source>Вставьте код входа</source>
        <translation>Paste the sign-in code</translation>
    </message>
    <message>
        <source>Код со страницы входа или весь адрес из браузера</source>
        <translation>The code from the sign-in page, or the whole address from the browser</translation>
    </message>
    <message>
        <source>Войдите через браузер и разрешите доступ, затем скопируйте код со страницы или весь адрес из строки браузера и вставьте сюда.</source>
        <translation>Sign in in the browser and allow access, then copy the code from the page, or the whole address from the browser&apos;s address bar, and paste it here.</translation>
    </message>
</context>
<context>
    <name>MainSplitView</name>
    <message>
        <source>Отменить</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Нет соединения. Nimbrel подключится снова сам</source>
        <translation>No connection. Nimbrel will reconnect by itself</translation>
    </message>
    <message>
        <source>Нет соединения: %1. Nimbrel подключится снова сам</source>
        <translation>No connection: %1. Nimbrel will reconnect by itself</translation>
    </message>
    <message>
        <source>Очистить Корзину</source>
        <translation>Empty Trash</translation>
    </message>
    <message>
        <source>Удалить навсегда %1 из Корзины?</source>
        <translation>Delete %1 from the Trash forever?</translation>
    </message>
    <message>
        <source>Удалить навсегда всё, что лежит в Корзине?</source>
        <translation>Delete everything in the Trash forever?</translation>
    </message>
    <message>
        <source>Это действие нельзя отменить.</source>
        <translation>This cannot be undone.</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Вход в Nimbrel</source>
        <translation>Sign In to Nimbrel</translation>
    </message>
    <message>
        <source>Новая папка</source>
        <translation>New Folder</translation>
    </message>
    <message>
        <source>Имя папки</source>
        <translation>Folder name</translation>
    </message>
    <message>
        <source>Создать</source>
        <translation>Create</translation>
    </message>
    <message>
        <source>Публичная ссылка</source>
        <translation>Public Link</translation>
    </message>
    <message>
        <source>Вставьте ссылку, которой поделился другой пользователь (папка «Общий доступ» на %1 → «Поделиться ссылкой»).</source>
        <translation>Paste a link another user has shared (the “Shared” folder on %1 → “Share link”).</translation>
    </message>
    <message>
        <source>Добавить</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Переименовать</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>Новое имя</source>
        <translation>New name</translation>
    </message>
</context>
<context>
    <name>MainToolbar</name>
    <message>
        <source>Добавить публичную ссылку</source>
        <translation>Add a Public Link</translation>
    </message>
    <message>
        <source>Новая папка</source>
        <translation>New Folder</translation>
    </message>
    <message>
        <source>Загрузить</source>
        <translation>Upload</translation>
    </message>
    <message>
        <source>Очистить Корзину</source>
        <translation>Empty Trash</translation>
    </message>
    <message>
        <source>Режим синхронизации всего Диска</source>
        <translation>Sync mode of the entire Disk</translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation>Preferences</translation>
    </message>
    <message>
        <source>Режим: %1</source>
        <translation>Mode: %1</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>О Nimbrel</source>
        <translation>About Nimbrel</translation>
    </message>
    <message>
        <source>Настройки…</source>
        <translation>Preferences…</translation>
    </message>
    <message>
        <source>Панель Nimbrel</source>
        <translation>Nimbrel Panel</translation>
    </message>
    <message>
        <source>Выйти из Nimbrel</source>
        <translation>Quit Nimbrel</translation>
    </message>
    <message>
        <source>Клиент облачного диска: папки и файлы, общий доступ по ссылке и синхронизация одной папки на компьютере.</source>
        <translation>A client for your cloud disk: folders and files, sharing by link and syncing one folder on this computer.</translation>
    </message>
</context>
<context>
    <name>MenuBarView</name>
    <message>
        <source>Режим:</source>
        <translation>Mode:</translation>
    </message>
    <message>
        <source>Открыть Nimbrel</source>
        <translation>Open Nimbrel</translation>
    </message>
    <message>
        <source>Синхронизировать сейчас</source>
        <translation>Sync Now</translation>
    </message>
    <message>
        <source>Загрузить файлы…</source>
        <translation>Upload Files…</translation>
    </message>
    <message>
        <source>Показать папку синхронизации</source>
        <translation>Show the Sync Folder</translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation>Preferences</translation>
    </message>
    <message>
        <source>Подтвердить удаление</source>
        <translation>Confirm Deletion</translation>
    </message>
    <message>
        <source>СИНХРОНИЗАЦИЯ</source>
        <translation>SYNC</translation>
    </message>
    <message>
        <source>Весь Диск</source>
        <translation>Entire Disk</translation>
    </message>
    <message>
        <source>Включить синхронизацию</source>
        <translation>Turn on sync</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Нет связи с сервером</source>
        <translation>No connection to the server</translation>
    </message>
    <message>
        <source>Подключён</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>Не авторизован</source>
        <translation>Not signed in</translation>
    </message>
    <message>
        <source>Выйти</source>
        <translation>Sign Out</translation>
    </message>
    <message>
        <source>Добавить аккаунт</source>
        <translation>Add Account</translation>
    </message>
    <message>
        <source>%1 из %2</source>
        <translation>%1 of %2</translation>
    </message>
    <message>
        <source>%1 · %2</source>
        <translation>%1 · %2</translation>
    </message>
    <message>
        <source>Удалить вернувшиеся файлы и в облаке</source>
        <translation>Delete the Returned Files in the Cloud Too</translation>
    </message>
    <message>
        <source>Оставить вернувшиеся файлы</source>
        <translation>Keep the Returned Files</translation>
    </message>
    <message>
        <source>%1 и ещё %2</source>
        <translation>%1 and %2 more</translation>
    </message>
    <message>
        <source>%1. Удаления отсюда не переносятся в облако (Настройки → Синхронизация), поэтому эти файлы скачаны снова.</source>
        <translation>%1. Deletions made here are not carried to the cloud (Preferences → Sync), so these files were downloaded again.</translation>
    </message>
</context>
<context>
    <name>ModeChangePreviewDialog</name>
    <message>
        <source>Режим синхронизации</source>
        <translation>Sync Mode</translation>
    </message>
    <message>
        <source>Останутся на компьютере:</source>
        <translation>Will stay on this computer:</translation>
    </message>
    <message>
        <source>Файл</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Размер</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>Почему остаётся</source>
        <translation>Why it stays</translation>
    </message>
    <message>
        <source>Изменить режим</source>
        <translation>Change Mode</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Подсчёт файлов…</source>
        <translation>Counting files…</translation>
    </message>
    <message>
        <source>… и ещё %1</source>
        <translation>… and %1 more</translation>
    </message>
    <message>
        <source>Не удалось подсчитать файлы: %1</source>
        <translation>Could not count the files: %1</translation>
    </message>
    <message>
        <source>Весь Диск</source>
        <translation>Entire Disk</translation>
    </message>
</context>
<context>
    <name>NetworkPreferences</name>
    <message>
        <source>Укажите адрес прокси-сервера без пробелов</source>
        <translation>Give the proxy server’s address without spaces</translation>
    </message>
    <message>
        <source>Порт прокси-сервера должен быть от 1 до 65535</source>
        <translation>The proxy server’s port must be from 1 to 65535</translation>
    </message>
    <message>
        <source>Имя и пароль для прокси не должны содержать управляющих символов</source>
        <translation>The proxy user name and password must not contain control characters</translation>
    </message>
    <message>
        <source>Ограничение скорости не может быть отрицательным</source>
        <translation>A speed limit cannot be negative</translation>
    </message>
</context>
<context>
    <name>NetworkPreferencesTab</name>
    <message>
        <source> КБ/с</source>
        <translation> KB/s</translation>
    </message>
    <message>
        <source>Выбрать…</source>
        <translation>Choose…</translation>
    </message>
    <message>
        <source>Загрузка в облако</source>
        <translation>Upload to the cloud</translation>
    </message>
    <message>
        <source>Скачивание</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>Применить</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Как в системе</source>
        <translation>As in the System</translation>
    </message>
    <message>
        <source>Без прокси</source>
        <translation>No proxy</translation>
    </message>
    <message>
        <source>Вручную</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>имя или адрес</source>
        <translation>name or address</translation>
    </message>
    <message>
        <source>необязательно</source>
        <translation>optional</translation>
    </message>
    <message>
        <source>хранится в связке ключей</source>
        <translation>kept in the keyring</translation>
    </message>
    <message>
        <source>только системные</source>
        <translation>system ones only</translation>
    </message>
    <message>
        <source>Прокси</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>Тип</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Сервер и порт</source>
        <translation>Server and port</translation>
    </message>
    <message>
        <source>Пользователь</source>
        <translation>User</translation>
    </message>
    <message>
        <source>Пароль</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Доп. сертификаты</source>
        <translation>Extra certificates</translation>
    </message>
    <message>
        <source>Ограничение скорости</source>
        <translation>Speed Limits</translation>
    </message>
    <message>
        <source>Файл сертификатов</source>
        <translation>Certificate File</translation>
    </message>
    <message>
        <source>Сертификаты (*.pem *.crt *.cer)</source>
        <translation>Certificates (*.pem *.crt *.cer)</translation>
    </message>
    <message>
        <source>Все файлы (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>Выбрать</source>
        <translation>Choose</translation>
    </message>
</context>
<context>
    <name>NimbrelApp</name>
    <message>
        <source>Nimbrel уже запущен, но не отвечает.</source>
        <translation>Nimbrel is already running but does not answer.</translation>
    </message>
</context>
<context>
    <name>PathBar</name>
    <message>
        <source>Назад</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>Обновить</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Поиск</source>
        <translation>Search</translation>
    </message>
</context>
<context>
    <name>PreferencesView</name>
    <message>
        <source>Весь Диск</source>
        <translation>Entire Disk</translation>
    </message>
    <message>
        <source>Основные</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Синхронизация</source>
        <translation>Sync</translation>
    </message>
    <message>
        <source>Аккаунт</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>Сеть</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>О программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Показать в Finder</source>
        <translation>Show in Finder</translation>
    </message>
    <message>
        <source>Показать в файловом менеджере</source>
        <translation>Show in File Manager</translation>
    </message>
    <message>
        <source>Чтение, запись, копирование, перемещение, корзина, синхронизация и общий доступ.</source>
        <translation>Reading, writing, copying, moving, trash, sync and sharing.</translation>
    </message>
    <message>
        <source>Клиент для macOS на Apple Silicon. </source>
        <translation>A client for macOS on Apple Silicon. </translation>
    </message>
    <message>
        <source>Клиент для Windows. </source>
        <translation>A client for Windows. </translation>
    </message>
    <message>
        <source>Клиент для Linux. </source>
        <translation>A client for Linux. </translation>
    </message>
    <message>
        <source>Как в системе</source>
        <translation>As in the System</translation>
    </message>
    <message>
        <source>Светлая</source>
        <translation>Light</translation>
    </message>
    <message>
        <source>Тёмная</source>
        <translation>Dark</translation>
    </message>
    <message>
        <source>Тема</source>
        <translation>Theme</translation>
    </message>
    <message>
        <source>Язык интерфейса</source>
        <translation>Interface language</translation>
    </message>
    <message>
        <source>Язык сменится после перезапуска Nimbrel</source>
        <translation>The language changes when Nimbrel is restarted</translation>
    </message>
    <message>
        <source>Включить синхронизацию</source>
        <translation>Turn on sync</translation>
    </message>
    <message>
        <source>Режим по умолчанию</source>
        <translation>Default mode</translation>
    </message>
    <message>
        <source>Изменить…</source>
        <translation>Change…</translation>
    </message>
    <message>
        <source>Папка синхронизации</source>
        <translation>Sync folder</translation>
    </message>
    <message>
        <source>Исключения</source>
        <translation>Exclusions</translation>
    </message>
    <message>
        <source>Режимы синхронизации</source>
        <translation>Sync Modes</translation>
    </message>
    <message>
        <source>Переопределения по папкам</source>
        <translation>Per-Folder Overrides</translation>
    </message>
    <message>
        <source>Синхронизировать сейчас</source>
        <translation>Sync Now</translation>
    </message>
    <message>
        <source>Удалять на другой стороне файлы, удалённые здесь или в облаке</source>
        <translation>Delete on the other side the files deleted here or in the cloud</translation>
    </message>
    <message>
        <source>Подтвердить удаление</source>
        <translation>Confirm Deletion</translation>
    </message>
    <message>
        <source>Статус</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Авторизован</source>
        <translation>Signed in</translation>
    </message>
    <message>
        <source>Выйти из аккаунта</source>
        <translation>Sign Out</translation>
    </message>
    <message>
        <source>Аккаунт не подключён</source>
        <translation>No account connected</translation>
    </message>
    <message>
        <source>Добавить аккаунт</source>
        <translation>Add Account</translation>
    </message>
    <message>
        <source>Приложение</source>
        <translation>Application</translation>
    </message>
    <message>
        <source>Версия</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Нет переопределений</source>
        <translation>No overrides</translation>
    </message>
    <message>
        <source>Удалить переопределение</source>
        <translation>Remove the override</translation>
    </message>
    <message>
        <source>В папке уже есть файлы</source>
        <translation>The folder already has files</translation>
    </message>
    <message>
        <source>В папке «%1» уже есть файлы. Сделать её папкой синхронизации?</source>
        <translation>The folder “%1” already has files. Make it the sync folder?</translation>
    </message>
    <message>
        <source>Её файлы объединятся с файлами в облаке: то, чего нет в облаке, будет загружено туда, а если файл с тем же именем отличается, сохранятся обе версии.</source>
        <translation>Its files will be merged with the files in the cloud: whatever is not in the cloud will be uploaded there, and where a file of the same name differs, both versions are kept.</translation>
    </message>
    <message>
        <source>Использовать папку</source>
        <translation>Use the Folder</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>QtDesktopServices</name>
    <message>
        <source>Выбрать</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>Не удалось открыть «%1»: в системе не нашлось программы, которая его покажет (например, файлового менеджера).</source>
        <translation>Could not open “%1”: no program on this system can show it (a file manager, for instance).</translation>
    </message>
    <message>
        <source>Не удалось показать «%1» в файловом менеджере: файловый менеджер не найден. Файл лежит в папке «%2».</source>
        <translation>Could not show “%1” in the file manager: no file manager was found. The file is in the folder “%2”.</translation>
    </message>
</context>
<context>
    <name>ResourceContextMenu</name>
    <message>
        <source>Показать в Finder</source>
        <translation>Show in Finder</translation>
    </message>
    <message>
        <source>Показать в файловом менеджере</source>
        <translation>Show in File Manager</translation>
    </message>
    <message>
        <source>Восстановить</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>Открыть в браузере</source>
        <translation>Open in the Browser</translation>
    </message>
    <message>
        <source>Скопировать ссылку</source>
        <translation>Copy Link</translation>
    </message>
    <message>
        <source>Убрать из «Доступные мне»</source>
        <translation>Remove from “Shared with Me”</translation>
    </message>
    <message>
        <source>Убрать из избранного</source>
        <translation>Remove from Favorites</translation>
    </message>
    <message>
        <source>В избранное</source>
        <translation>Add to Favorites</translation>
    </message>
    <message>
        <source>Открыть</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Создать копию на компьютере</source>
        <translation>Make a Copy on This Computer</translation>
    </message>
    <message>
        <source>Опубликовать и скопировать ссылку</source>
        <translation>Publish and Copy Link</translation>
    </message>
    <message>
        <source>Настроить общий доступ</source>
        <translation>Sharing Settings</translation>
    </message>
    <message>
        <source>Синхронизация</source>
        <translation>Sync</translation>
    </message>
    <message>
        <source>Скопировать «%1»</source>
        <translation>Duplicate “%1”</translation>
    </message>
    <message>
        <source>Переместить в Корзину</source>
        <translation>Move to Trash</translation>
    </message>
    <message>
        <source>Переименовать</source>
        <translation>Rename</translation>
    </message>
</context>
<context>
    <name>SectionTexts</name>
    <message>
        <source>Доступные мне</source>
        <translation>Shared with Me</translation>
    </message>
    <message>
        <source>Недавние</source>
        <translation>Recents</translation>
    </message>
    <message>
        <source>Избранное</source>
        <translation>Favorites</translation>
    </message>
    <message>
        <source>Скриншоты</source>
        <translation>Screenshots</translation>
    </message>
    <message>
        <source>Корзина</source>
        <translation>Trash</translation>
    </message>
    <message>
        <source>Задачи</source>
        <translation>Tasks</translation>
    </message>
    <message>
        <source>Нет общих ссылок — нажмите «+», чтобы добавить публичную ссылку</source>
        <translation>No shared links — press “+” to add a public link</translation>
    </message>
    <message>
        <source>Нет избранного — правый клик по файлу → «В избранное»</source>
        <translation>No favorites — right-click a file → “Add to Favorites”</translation>
    </message>
    <message>
        <source>Корзина пуста</source>
        <translation>The trash is empty</translation>
    </message>
    <message>
        <source>Папка пуста</source>
        <translation>The folder is empty</translation>
    </message>
    <message>
        <source>Ничего не найдено по запросу «%1»</source>
        <translation>Nothing found for “%1”</translation>
    </message>
</context>
<context>
    <name>SettingsFile</name>
    <message>
        <source>Файл настроек «%1» повреждён или не читается, и отложить его не удалось. Nimbrel работает с настройками по умолчанию и не сохранит их изменения.</source>
        <translation>The settings file “%1” is damaged or cannot be read, and it could not be moved aside. Nimbrel runs with the default settings and will not save changes to them.</translation>
    </message>
    <message>
        <source>Файл настроек «%1» повреждён или не читается, поэтому настройки сброшены. Прежний файл сохранён рядом как «%2».</source>
        <translation>The settings file “%1” is damaged or cannot be read, so the settings were reset. The old file is kept next to it as “%2”.</translation>
    </message>
</context>
<context>
    <name>ShareSheetView</name>
    <message>
        <source>Просмотр</source>
        <translation>View</translation>
    </message>
    <message>
        <source>Редактирование</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>Просмотр без скачивания</source>
        <translation>View without downloading</translation>
    </message>
    <message>
        <source>По паролю</source>
        <translation>With a password</translation>
    </message>
    <message>
        <source>По паролю, без скачивания</source>
        <translation>With a password, without downloading</translation>
    </message>
    <message>
        <source>Без ограничений</source>
        <translation>No limit</translation>
    </message>
    <message>
        <source>1 час</source>
        <translation>1 hour</translation>
    </message>
    <message>
        <source>1 день</source>
        <translation>1 day</translation>
    </message>
    <message>
        <source>7 дней</source>
        <translation>7 days</translation>
    </message>
    <message>
        <source>30 дней</source>
        <translation>30 days</translation>
    </message>
    <message>
        <source>Общий доступ</source>
        <translation>Sharing</translation>
    </message>
    <message>
        <source>Права</source>
        <translation>Rights</translation>
    </message>
    <message>
        <source>Доступен всем, у кого есть ссылка</source>
        <translation>Open to everyone who has the link</translation>
    </message>
    <message>
        <source>Пароль (необязательно)</source>
        <translation>Password (optional)</translation>
    </message>
    <message>
        <source>Убрать пароль</source>
        <translation>Remove the password</translation>
    </message>
    <message>
        <source>Срок действия</source>
        <translation>Expires</translation>
    </message>
    <message>
        <source>Ссылка</source>
        <translation>Link</translation>
    </message>
    <message>
        <source>Копировать</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Закрыть доступ</source>
        <translation>Stop Sharing</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Поделиться</source>
        <translation>Share</translation>
    </message>
    <message>
        <source>до %1</source>
        <translation>until %1</translation>
    </message>
    <message>
        <source>Как задано на этом компьютере %1</source>
        <translation>As set on this computer on %1</translation>
    </message>
    <message>
        <source>dd.MM.yyyy в HH:mm</source>
        <translation>dd.MM.yyyy &apos;at&apos; HH:mm</translation>
    </message>
    <message>
        <source>Пароль задан — введите его снова</source>
        <translation>A password is set — enter it again</translation>
    </message>
</context>
<context>
    <name>SidebarView</name>
    <message>
        <source>Место на Диске</source>
        <translation>Disk Space</translation>
    </message>
</context>
<context>
    <name>SignOutQuestion</name>
    <message>
        <source>Выйти из аккаунта?</source>
        <translation>Sign out of the account?</translation>
    </message>
    <message>
        <source>Выйти из аккаунта «%1»?</source>
        <translation>Sign out of the account “%1”?</translation>
    </message>
    <message>
        <source>Выход из аккаунта</source>
        <translation>Signing out</translation>
    </message>
    <message>
        <source>Синхронизация остановится. Файлы в папке синхронизации останутся на компьютере. Чтобы вернуться, понадобится снова войти через браузер.</source>
        <translation>Synchronisation stops. The files in the sync folder stay on this computer. To come back, you will sign in through the browser again.</translation>
    </message>
    <message>
        <source>Выйти</source>
        <translation>Sign Out</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>SyncActions</name>
    <message>
        <source>не удалось создать папку: %1</source>
        <translation>could not create the folder: %1</translation>
    </message>
    <message>
        <source>не удалось открыть папку: %1</source>
        <translation>could not open the folder: %1</translation>
    </message>
    <message>
        <source>Не удалось открыть файл «%1»: %2</source>
        <translation>Could not open the file “%1”: %2</translation>
    </message>
    <message>
        <source>Не удалось прочитать файл «%1»: %2</source>
        <translation>Could not read the file “%1”: %2</translation>
    </message>
    <message>
        <source>скачанный файл не совпадает с файлом в облаке</source>
        <translation>the downloaded file does not match the file in the cloud</translation>
    </message>
    <message>
        <source>на компьютере появился файл с тем же именем; он сохранён</source>
        <translation>a file of the same name appeared on this computer; it is kept</translation>
    </message>
    <message>
        <source>файл на компьютере изменился во время скачивания; он сохранён</source>
        <translation>the file on this computer changed during the download; it is kept</translation>
    </message>
    <message>
        <source>файл не удалось сохранить: %1</source>
        <translation>the file could not be saved: %1</translation>
    </message>
    <message>
        <source>файл не удалось записать на диск: %1</source>
        <translation>the file could not be written to the disk: %1</translation>
    </message>
    <message>
        <source>в облаке появилась другая версия файла; обе версии будут сохранены</source>
        <translation>another version of the file appeared in the cloud; both versions will be kept</translation>
    </message>
    <message>
        <source>файл изменился во время загрузки; он будет загружен снова</source>
        <translation>the file changed during the upload; it will be uploaded again</translation>
    </message>
    <message>
        <source>изменён и здесь, и в облаке; имя для копии слишком длинное</source>
        <translation>changed both here and in the cloud; the name for a copy is too long</translation>
    </message>
    <message>
        <source>копию не удалось сохранить: %1</source>
        <translation>the copy could not be saved: %1</translation>
    </message>
</context>
<context>
    <name>SyncDecision</name>
    <message>
        <source>(конфликт %1)</source>
        <translation>(conflict %1)</translation>
    </message>
</context>
<context>
    <name>SyncFolderCheck</name>
    <message>
        <source>Папка синхронизации не указана</source>
        <translation>No sync folder is set</translation>
    </message>
    <message>
        <source>Папку синхронизации нужно указать полным путём, от корня «/»: %1</source>
        <translation>The sync folder needs a full path, from the root “/”: %1</translation>
    </message>
    <message>
        <source>Корень файловой системы нельзя сделать папкой синхронизации: выберите папку внутри домашней</source>
        <translation>The root of the file system cannot be the sync folder: choose a folder inside your home folder</translation>
    </message>
    <message>
        <source>Домашнюю папку целиком нельзя сделать папкой синхронизации: выберите папку внутри неё</source>
        <translation>The whole home folder cannot be the sync folder: choose a folder inside it</translation>
    </message>
    <message>
        <source>Папку %1 нельзя сделать папкой синхронизации: в ней лежит домашняя папка. Выберите папку внутри домашней</source>
        <translation>The folder %1 cannot be the sync folder: the home folder lies inside it. Choose a folder inside your home folder</translation>
    </message>
    <message>
        <source>Системную папку %1 и папки в ней нельзя сделать папкой синхронизации: выберите папку внутри домашней</source>
        <translation>The system folder %1 and the folders in it cannot be the sync folder: choose a folder inside your home folder</translation>
    </message>
    <message>
        <source>Папку %1 целиком нельзя сделать папкой синхронизации: выберите папку внутри неё или внутри домашней</source>
        <translation>The whole folder %1 cannot be the sync folder: choose a folder inside it or inside your home folder</translation>
    </message>
    <message>
        <source>Папка %1 лежит в служебной файловой системе (%2), а не на диске с файлами: её нельзя сделать папкой синхронизации</source>
        <translation>The folder %1 lies on a system file system (%2), not on a disk of files: it cannot be the sync folder</translation>
    </message>
</context>
<context>
    <name>SyncFolderEntry</name>
    <message>
        <source>Не указан файл или папка</source>
        <translation>No file or folder given</translation>
    </message>
    <message>
        <source>Путь «%1» не может быть файлом на этом компьютере</source>
        <translation>The path “%1” cannot be a file on this computer</translation>
    </message>
    <message>
        <source>Адрес «%1» не указывает на файл этого компьютера</source>
        <translation>The address “%1” does not point to a file on this computer</translation>
    </message>
    <message>
        <source>Путь «%1» не полный: нужен путь от корня файловой системы</source>
        <translation>The path “%1” is not complete: a path from the root of the file system is needed</translation>
    </message>
    <message>
        <source>«%1» не найден</source>
        <translation>“%1” was not found</translation>
    </message>
    <message>
        <source>«%1» — символическая ссылка; ссылки не синхронизируются</source>
        <translation>“%1” is a symbolic link; links are not synced</translation>
    </message>
    <message>
        <source>«%1» — не файл и не папка</source>
        <translation>“%1” is neither a file nor a folder</translation>
    </message>
    <message>
        <source>Папка синхронизации «%1» не найдена</source>
        <translation>The sync folder “%1” was not found</translation>
    </message>
    <message>
        <source>«%1» лежит вне папки синхронизации «%2»</source>
        <translation>“%1” lies outside the sync folder “%2”</translation>
    </message>
    <message>
        <source>«%1» исключён из синхронизации</source>
        <translation>“%1” is excluded from sync</translation>
    </message>
</context>
<context>
    <name>SyncFolderWatcher</name>
    <message numerus="yes">
        <source>%n папк(и)</source>
        <translation>
            <numerusform>%n folder</numerusform>
            <numerusform>%n folders</numerusform>
        </translation>
    </message>
    <message>
        <source>Отслеживание изменений: ограничено (%1 без наблюдения)</source>
        <translation>Watching for changes: limited (%1 not watched)</translation>
    </message>
    <message>
        <source>Отслеживание изменений: работает</source>
        <translation>Watching for changes: on</translation>
    </message>
    <message>
        <source>Отслеживание изменений: выключено</source>
        <translation>Watching for changes: off</translation>
    </message>
</context>
<context>
    <name>SyncItemState</name>
    <message>
        <source>Синхронизирован</source>
        <translation>Synced</translation>
    </message>
    <message>
        <source>Ожидает</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>Передаётся</source>
        <translation>Transferring</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>В облаке</source>
        <translation>In the Cloud</translation>
    </message>
    <message>
        <source>исключён</source>
        <translation>Excluded</translation>
    </message>
</context>
<context>
    <name>SyncMode</name>
    <message>
        <source>Везде</source>
        <translation>Everywhere</translation>
    </message>
    <message>
        <source>Только на компьютере</source>
        <translation>Only on This Computer</translation>
    </message>
    <message>
        <source>Только в облаке</source>
        <translation>Only in the Cloud</translation>
    </message>
    <message>
        <source>На компьютере</source>
        <translation>On This Computer</translation>
    </message>
    <message>
        <source>В облаке</source>
        <translation>In the Cloud</translation>
    </message>
    <message>
        <source>Файлы есть и на компьютере, и в облаке. Двусторонняя синхронизация.</source>
        <translation>Files are both on this computer and in the cloud. Two-way sync.</translation>
    </message>
    <message>
        <source>Сохранять на компьютере; новые файлы из облака также скачиваются.</source>
        <translation>Keep on this computer; new files from the cloud are downloaded too.</translation>
    </message>
    <message>
        <source>Оставить только в облаке: локальная копия удаляется.</source>
        <translation>Keep only in the cloud: the local copy is removed.</translation>
    </message>
</context>
<context>
    <name>SyncNotifications</name>
    <message>
        <source>Ошибка синхронизации</source>
        <translation>Sync error</translation>
    </message>
    <message>
        <source>Удаление приостановлено</source>
        <translation>Deletion held back</translation>
    </message>
    <message>
        <source>Синхронизация придержала удаление: %1. Ничего не удалено, пока вы не подтвердите.</source>
        <translation>Sync held back a deletion: %1. Nothing is deleted until you confirm.</translation>
    </message>
    <message>
        <source>Конфликт синхронизации</source>
        <translation>Sync conflict</translation>
    </message>
    <message>
        <source>«%1» изменён и здесь, и в облаке. Ваша версия сохранена как «%2».</source>
        <translation>“%1” was changed both here and in the cloud. Your version is kept as “%2”.</translation>
    </message>
    <message>
        <source>Файл скачан</source>
        <translation>File downloaded</translation>
    </message>
    <message>
        <source>Файл загружен в облако</source>
        <translation>File uploaded to the cloud</translation>
    </message>
    <message numerus="yes">
        <source>Скачано %n файл(ов)</source>
        <translation>
            <numerusform>Downloaded %n file</numerusform>
            <numerusform>Downloaded %n files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Загружено %n файл(ов)</source>
        <translation>
            <numerusform>Uploaded %n file</numerusform>
            <numerusform>Uploaded %n files</numerusform>
        </translation>
    </message>
    <message>
        <source>Не удалось скачать файл</source>
        <translation>Could not download a file</translation>
    </message>
    <message>
        <source>Не удалось загрузить файл</source>
        <translation>Could not upload a file</translation>
    </message>
    <message>
        <source>Не удалось скачать %1</source>
        <translation>Could not download %1</translation>
    </message>
    <message>
        <source>Не удалось загрузить %1</source>
        <translation>Could not upload %1</translation>
    </message>
    <message>
        <source>%1 и ещё %2</source>
        <translation>%1 and %2 more</translation>
    </message>
    <message>
        <source>Удалённые файлы вернулись из облака</source>
        <translation>Deleted files came back from the cloud</translation>
    </message>
    <message>
        <source>%1: удалены здесь, но удаления не переносятся в облако, поэтому скачаны снова. Удалить их и в облаке можно в панели Nimbrel.</source>
        <translation>%1: deleted here, but deletions are not carried to the cloud, so they were downloaded again. You can delete them in the cloud too from the Nimbrel panel.</translation>
    </message>
</context>
<context>
    <name>SyncPaths</name>
    <message>
        <source>Не удалось создать папку</source>
        <translation>Could not create the folder</translation>
    </message>
</context>
<context>
    <name>SyncPause</name>
    <message>
        <source>Синхронизация приостановлена</source>
        <translation>Sync is paused</translation>
    </message>
    <message>
        <source>Синхронизация приостановлена до завтра</source>
        <translation>Sync is paused until tomorrow</translation>
    </message>
    <message>
        <source>Синхронизация приостановлена до %1</source>
        <translation>Sync is paused until %1</translation>
    </message>
    <message>
        <source>На 1 час</source>
        <translation>For 1 Hour</translation>
    </message>
    <message>
        <source>До завтра</source>
        <translation>Until Tomorrow</translation>
    </message>
    <message>
        <source>До возобновления</source>
        <translation>Until Resumed</translation>
    </message>
</context>
<context>
    <name>SyncPauseMenu</name>
    <message>
        <source>Приостановить синхронизацию</source>
        <translation>Pause Sync</translation>
    </message>
    <message>
        <source>Возобновить синхронизацию</source>
        <translation>Resume Sync</translation>
    </message>
</context>
<context>
    <name>SyncPreview</name>
    <message numerus="yes">
        <source>%n файл(ов)</source>
        <translation>
            <numerusform>%n file</numerusform>
            <numerusform>%n files</numerusform>
        </translation>
    </message>
    <message>
        <source>нет в облаке</source>
        <translation>not in the cloud</translation>
    </message>
    <message>
        <source>в облаке другое содержимое</source>
        <translation>different content in the cloud</translation>
    </message>
    <message>
        <source>не удалось проверить облако</source>
        <translation>the cloud could not be checked</translation>
    </message>
    <message>
        <source>ссылка или особый файл</source>
        <translation>a link or a special file</translation>
    </message>
    <message>
        <source>исключён</source>
        <translation>excluded</translation>
    </message>
    <message>
        <source>Для всего диска локальные копии не удаляются: файлы останутся на компьютере.</source>
        <translation>For the entire disk no local copies are removed: the files stay on this computer.</translation>
    </message>
    <message>
        <source>На компьютере нет файлов этой папки: освобождать нечего.</source>
        <translation>No files of this folder are on this computer: there is nothing to free.</translation>
    </message>
    <message>
        <source>Освободится на компьютере: %1, %2.</source>
        <translation>Freed on this computer: %1, %2.</translation>
    </message>
    <message>
        <source>Останутся на компьютере: %1, %2 — облако не хранит их содержимое.</source>
        <translation>Staying on this computer: %1, %2 — the cloud does not hold their content.</translation>
    </message>
    <message>
        <source>Исключены из синхронизации и останутся на компьютере: %1, %2.</source>
        <translation>Excluded from sync and staying on this computer: %1, %2.</translation>
    </message>
    <message>
        <source>Скачивать нечего: всё уже есть на компьютере.</source>
        <translation>Nothing to download: everything is already on this computer.</translation>
    </message>
    <message>
        <source>Будет скачано: %1, %2.</source>
        <translation>To be downloaded: %1, %2.</translation>
    </message>
    <message>
        <source>Часть папок облака прочитать не удалось: цифры неполные.</source>
        <translation>Some folders of the cloud could not be read: the figures are incomplete.</translation>
    </message>
</context>
<context>
    <name>SyncRun</name>
    <message>
        <source>Папка синхронизации пуста или недоступна: ничего не удалено и не скачано. Подтвердите, если она опустела намеренно</source>
        <translation>The sync folder is empty or cannot be reached: nothing was deleted or downloaded. Confirm if it was emptied on purpose</translation>
    </message>
    <message>
        <source>Журнал синхронизации был повреждён и создан заново: файлы сверены заново, различающиеся версии сохранены рядом как копии</source>
        <translation>The sync journal was damaged and made anew: the files were compared again, and differing versions are kept side by side as copies</translation>
    </message>
    <message>
        <source>Папка синхронизации уже обрабатывается другим процессом</source>
        <translation>The sync folder is already being synced by another process</translation>
    </message>
    <message>
        <source>Не удалось создать папку</source>
        <translation>Could not create the folder</translation>
    </message>
    <message>
        <source>Не удалось открыть папку</source>
        <translation>Could not open the folder</translation>
    </message>
    <message>
        <source>Удаление %1 файлов отложено: это больше половины синхронизированных файлов. Подтвердите удаление, если оно задумано</source>
        <translation>Deleting %1 files is held back: that is more than half of the synced files. Confirm the deletion if it is meant</translation>
    </message>
    <message>
        <source>Не синхронизировано объектов: %1. </source>
        <translation>Items not synced: %1. </translation>
    </message>
    <message>
        <source>Журнал синхронизации занят другим процессом: ничего не изменено, синхронизация будет повторена</source>
        <translation>The sync journal is held by another process: nothing was changed, and sync will be tried again</translation>
    </message>
</context>
<context>
    <name>SyncSetupDialog</name>
    <message>
        <source>Синхронизация</source>
        <translation>Sync</translation>
    </message>
    <message>
        <source>Что хранить на этом компьютере?</source>
        <translation>What to keep on this computer?</translation>
    </message>
    <message>
        <source>Nimbrel держит одну папку на компьютере в согласии с Диском. Выберите, что в ней будет.</source>
        <translation>Nimbrel keeps one folder on this computer in step with the Disk. Choose what it holds.</translation>
    </message>
    <message>
        <source>Папка синхронизации:</source>
        <translation>Sync folder:</translation>
    </message>
    <message>
        <source>Изменить…</source>
        <translation>Change…</translation>
    </message>
    <message>
        <source>Изменить выбор можно позже: «Настройки» → «Основные» → «Режим по умолчанию», а для отдельной папки — правой кнопкой мыши → «Синхронизация».</source>
        <translation>You can change this later: “Preferences” → “General” → “Default mode”, and for a single folder — right-click → “Sync”.</translation>
    </message>
    <message>
        <source>Пропустить</source>
        <translation>Skip</translation>
    </message>
    <message>
        <source>Готово</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>Ничего не скачивается: файлы остаются в облаке и видны в окне Nimbrel.</source>
        <translation>Nothing is downloaded: the files stay in the cloud and are shown in the Nimbrel window.</translation>
    </message>
    <message>
        <source>Подсчёт файлов…</source>
        <translation>Counting files…</translation>
    </message>
    <message>
        <source>Не удалось подсчитать файлы: %1</source>
        <translation>Could not count the files: %1</translation>
    </message>
    <message>
        <source>В папке уже есть файлы: они объединятся с файлами в облаке — то, чего нет в облаке, будет загружено туда, а если файл с тем же именем отличается, сохранятся обе версии.</source>
        <translation>The folder already has files: they will be merged with the files in the cloud — whatever is not in the cloud will be uploaded there, and where a file of the same name differs, both versions are kept.</translation>
    </message>
</context>
<context>
    <name>SyncStateText</name>
    <message>
        <source>Готово</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>Идёт синхронизация</source>
        <translation>Syncing</translation>
    </message>
    <message>
        <source>Синхронизирован</source>
        <translation>Synced</translation>
    </message>
    <message>
        <source>Нет соединения</source>
        <translation>No connection</translation>
    </message>
</context>
<context>
    <name>SyncWalk</name>
    <message>
        <source>не удалось прочитать папку на компьютере</source>
        <translation>the folder on this computer could not be read</translation>
    </message>
    <message>
        <source>такое имя нельзя сохранить на этом компьютере</source>
        <translation>such a name cannot be saved on this computer</translation>
    </message>
    <message>
        <source>не удалось создать папку: %1</source>
        <translation>could not create the folder: %1</translation>
    </message>
    <message>
        <source>не удалось открыть папку</source>
        <translation>could not open the folder</translation>
    </message>
    <message>
        <source>список папки получен из облака не полностью</source>
        <translation>the folder’s listing came from the cloud incomplete</translation>
    </message>
    <message>
        <source>файл не удалось переместить в корзину</source>
        <translation>the file could not be moved to the trash</translation>
    </message>
</context>
<context>
    <name>SystemErrors</name>
    <message>
        <source>нет места на диске</source>
        <translation>no space left on the disk</translation>
    </message>
    <message>
        <source>превышена дисковая квота</source>
        <translation>disk quota exceeded</translation>
    </message>
    <message>
        <source>нет доступа</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>нет такого файла или папки</source>
        <translation>no such file or folder</translation>
    </message>
    <message>
        <source>часть пути не является папкой</source>
        <translation>a part of the path is not a folder</translation>
    </message>
    <message>
        <source>это папка</source>
        <translation>it is a folder</translation>
    </message>
    <message>
        <source>диск доступен только для чтения</source>
        <translation>the disk is read-only</translation>
    </message>
    <message>
        <source>такой объект уже существует</source>
        <translation>it already exists</translation>
    </message>
    <message>
        <source>папка не пуста</source>
        <translation>the folder is not empty</translation>
    </message>
    <message>
        <source>слишком длинное имя</source>
        <translation>the name is too long</translation>
    </message>
    <message>
        <source>слишком много символических ссылок</source>
        <translation>too many symbolic links</translation>
    </message>
    <message>
        <source>файл занят</source>
        <translation>the file is busy</translation>
    </message>
    <message>
        <source>открыто слишком много файлов</source>
        <translation>too many open files</translation>
    </message>
    <message>
        <source>файлы на разных дисках</source>
        <translation>the files are on different disks</translation>
    </message>
    <message>
        <source>файл слишком велик</source>
        <translation>the file is too large</translation>
    </message>
    <message>
        <source>ошибка ввода-вывода</source>
        <translation>input/output error</translation>
    </message>
    <message>
        <source>ошибка файловой системы (код %1)</source>
        <translation>file system error (code %1)</translation>
    </message>
    <message>
        <source>«%1»</source>
        <translation>“%1”</translation>
    </message>
    <message>
        <source>Недостаточно места на диске: %1</source>
        <translation>Not enough space on the disk: %1</translation>
    </message>
    <message>
        <source>ошибка файловой системы</source>
        <translation>file system error</translation>
    </message>
</context>
<context>
    <name>TaskItemDelegate</name>
    <message>
        <source>Отменить</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Повторить</source>
        <translation>Retry</translation>
    </message>
</context>
<context>
    <name>TaskListModel</name>
    <message>
        <source>Загрузка</source>
        <translation>Upload</translation>
    </message>
    <message>
        <source>Скачивание</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>отменено</source>
        <translation>cancelled</translation>
    </message>
    <message>
        <source>%1 из %2</source>
        <translation>%1 of %2</translation>
    </message>
    <message>
        <source>%1/с</source>
        <translation>%1/s</translation>
    </message>
    <message>
        <source>Синхронизация</source>
        <translation>Sync</translation>
    </message>
    <message>
        <source>Вручную</source>
        <translation>By you</translation>
    </message>
    <message>
        <source>Диск</source>
        <translation>Disk</translation>
    </message>
    <message>
        <source>осталось %1 с</source>
        <translation>%1 s left</translation>
    </message>
    <message>
        <source>осталось %1 мин</source>
        <translation>%1 min left</translation>
    </message>
    <message>
        <source>осталось %1 ч %2 мин</source>
        <translation>%1 h %2 min left</translation>
    </message>
    <message>
        <source>вчера %1</source>
        <translation>yesterday %1</translation>
    </message>
    <message>
        <source>Загрузка папки</source>
        <translation>Folder upload</translation>
    </message>
    <message>
        <source>файлы: %1 из %2</source>
        <translation>files: %1 of %2</translation>
    </message>
    <message>
        <source>файлы: %1</source>
        <translation>files: %1</translation>
    </message>
</context>
<context>
    <name>TasksView</name>
    <message>
        <source>Нет активных задач</source>
        <translation>No active tasks</translation>
    </message>
    <message>
        <source>Очистить завершённые</source>
        <translation>Clear finished</translation>
    </message>
    <message>
        <source>Убрать из истории завершённые передачи; идущие останутся</source>
        <translation>Remove finished transfers from the history; running ones stay</translation>
    </message>
    <message>
        <source>Отменить</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Повторить</source>
        <translation>Retry</translation>
    </message>
</context>
<context>
    <name>TextAlert</name>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
</context>
</TS>
