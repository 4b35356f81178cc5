<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt">
<context>
    <name>MainWindow</name>
    <message>
        <source>Tools</source>
        <translation>Ferramentas</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Sobre</translation>
    </message>
    <message>
        <source>Select a station...</source>
        <translation>Selecionar uma estação...</translation>
    </message>
    <message>
        <source>Select audio I/O...</source>
        <translation>Selecionar E/S de áudio...</translation>
    </message>
    <message>
        <source>Open file for playing...</source>
        <translation>Abrir ficheiro para reproduzir...</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Sair</translation>
    </message>
    <message>
        <source>Choose file to record to...</source>
        <translation>Escolher ficheiro de gravação...</translation>
    </message>
    <message>
        <source>From a file</source>
        <translation>De um ficheiro</translation>
    </message>
    <message>
        <source>From a URL</source>
        <translation>De um URL</translation>
    </message>
    <message>
        <source>Add Station...</source>
        <translation>Adicionar estação...</translation>
    </message>
    <message>
        <source>Options...</source>
        <translation>Opções...</translation>
    </message>
    <message>
        <source>Audio Editor</source>
        <translation>Editor de áudio</translation>
    </message>
    <message>
        <source>Sound file Player</source>
        <translation>Leitor de ficheiros de som</translation>
    </message>
    <message>
        <source>Backup data</source>
        <translation>Cópia de segurança</translation>
    </message>
    <message>
        <source>Restore data</source>
        <translation>Restaurar dados</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Palavra-passe</translation>
    </message>
    <message>
        <source>Backup data done</source>
        <translation>Cópia de segurança concluída</translation>
    </message>
    <message>
        <source>Backup data error</source>
        <translation>Erro na cópia de segurança</translation>
    </message>
    <message>
        <source>Restore data done</source>
        <translation>Restauro concluído</translation>
    </message>
    <message>
        <source>Restore data error</source>
        <translation>Erro no restauro</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <source>Cannot find %1 Translation Resource</source>
        <translation>Tradução não encontrada: %1</translation>
    </message>
    <message>
        <source>Add phonebook from file</source>
        <translation>Adicionar lista telefónica de um ficheiro</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Erro</translation>
    </message>
</context>
</TS>
