<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>MainWindow</name>
    <message>
        <source>Tools</source>
        <translation>Herramientas</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Acerca de</translation>
    </message>
    <message>
        <source>Select a station...</source>
        <translation>Seleccionar una emisora...</translation>
    </message>
    <message>
        <source>Select audio I/O...</source>
        <translation>Seleccionar E/S de audio...</translation>
    </message>
    <message>
        <source>Open file for playing...</source>
        <translation>Abrir archivo para reproducir...</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Choose file to record to...</source>
        <translation>Elegir archivo de grabación...</translation>
    </message>
    <message>
        <source>From a file</source>
        <translation>Desde un archivo</translation>
    </message>
    <message>
        <source>From a URL</source>
        <translation>Desde una URL</translation>
    </message>
    <message>
        <source>Add Station...</source>
        <translation>Añadir emisora...</translation>
    </message>
    <message>
        <source>Options...</source>
        <translation>Opciones...</translation>
    </message>
    <message>
        <source>Audio Editor</source>
        <translation>Editor de audio</translation>
    </message>
    <message>
        <source>Sound file Player</source>
        <translation>Reproductor de archivos de sonido</translation>
    </message>
    <message>
        <source>Backup data</source>
        <translation>Copia de seguridad</translation>
    </message>
    <message>
        <source>Restore data</source>
        <translation>Restaurar datos</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Contraseña</translation>
    </message>
    <message>
        <source>Backup data done</source>
        <translation>Copia de seguridad completada</translation>
    </message>
    <message>
        <source>Backup data error</source>
        <translation>Error en la copia de seguridad</translation>
    </message>
    <message>
        <source>Restore data done</source>
        <translation>Restauración completada</translation>
    </message>
    <message>
        <source>Restore data error</source>
        <translation>Error de restauración</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <source>Cannot find %1 Translation Resource</source>
        <translation>No se encuentra la traducción: %1</translation>
    </message>
    <message>
        <source>Add phonebook from file</source>
        <translation>Añadir agenda desde un archivo</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
</context>
</TS>
