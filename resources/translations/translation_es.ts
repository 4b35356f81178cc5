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
        <source>File</source>
        <translation>Archivo</translation>
    </message>
    <message>
        <source>Phone book</source>
        <translation>Agenda</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ayuda</translation>
    </message>
    <message>
        <source>Choose file to record to</source>
        <translation>Elegir archivo de grabación</translation>
    </message>
    <message>
        <source>Recording name</source>
        <translation>Nombre de la grabación</translation>
    </message>
    <message>
        <source>Recordings are kept in %1</source>
        <translation>Las grabaciones se guardan en %1</translation>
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
    <message>
        <source>Enter an unique password for encrypting the data.

Keep it save, you&apos;ll need it on Restore.</source>
        <translation>Introduzca una contraseña única para cifrar los datos.

Guárdela en un lugar seguro, la necesitará para restaurar.</translation>
    </message>
    <message>
        <source>All Data Saved to:
%1</source>
        <translation>Todos los datos guardados en:
%1</translation>
    </message>
    <message>
        <source>Restoring all data from:
%1

Enter the password for the data as set when the Backup was created,
or leave blank if it&apos;s an older backup file.</source>
        <translation>Restaurando todos los datos desde:
%1

Introduzca la contraseña que se estableció al crear la copia de seguridad,
o déjela en blanco si es un archivo de copia antiguo.</translation>
    </message>
    <message>
        <source>All Data Restored

Application needs to restart</source>
        <translation>Todos los datos restaurados

Es necesario reiniciar la aplicación</translation>
    </message>
    <message>
        <source>csv Files (*.csv)</source>
        <translation>Archivos CSV (*.csv)</translation>
    </message>
    <message>
        <source>Load PhoneBook</source>
        <translation>Cargar agenda</translation>
    </message>
    <message>
        <source>Phone book loaded succesfully</source>
        <translation>Agenda cargada correctamente</translation>
    </message>
    <message>
        <source>Due to current system policies,&lt;br&gt;a recording can not be created at this location:&lt;br&gt;&lt;b&gt;%1&lt;/b&gt;&lt;br&gt;Please choose a different recording location in Options</source>
        <translation>Debido a las directivas actuales del sistema,&lt;br&gt;no se puede crear una grabación en esta ubicación:&lt;br&gt;&lt;b&gt;%1&lt;/b&gt;&lt;br&gt;Elija otra ubicación de grabación en Opciones</translation>
    </message>
    <message>
        <source>Added to station list:
</source>
        <translation>Añadida a la lista de emisoras:
</translation>
    </message>
    <message>
        <source>Vexa Beacon</source>
        <translation>Vexa Beacon</translation>
    </message>
    <message>
        <source>WZT</source>
        <translation>WZT</translation>
    </message>
    <message>
        <source>FTP</source>
        <translation>FTP</translation>
    </message>
    <message>
        <source>Select video ...</source>
        <translation>Seleccionar vídeo ...</translation>
    </message>
    <message>
        <source>Select video</source>
        <translation>Seleccionar vídeo</translation>
    </message>
    <message>
        <source>STORY</source>
        <translation>STORY</translation>
    </message>
    <message>
        <source>Story transfer</source>
        <translation>Transferencia de reportajes</translation>
    </message>
    <message>
        <source>Invite guest...</source>
        <translation>Invitar a un invitado...</translation>
    </message>
    <message>
        <source>Invite guest via email</source>
        <translation>Invitar a un invitado por correo electrónico</translation>
    </message>
    <message>
        <source>Mixing console...</source>
        <translation>Mesa de mezclas...</translation>
    </message>
    <message>
        <source>Open Mixing console</source>
        <translation>Abrir la mesa de mezclas</translation>
    </message>
    <message>
        <source>Guest list</source>
        <translation>Lista de invitados</translation>
    </message>
    <message>
        <source>Logging</source>
        <translation>Registro</translation>
    </message>
    <message>
        <source>Manage ...</source>
        <translation>Gestionar ...</translation>
    </message>
    <message>
        <source>Open Rooms Manager </source>
        <translation>Abrir el gestor de salas </translation>
    </message>
    <message>
        <source>Answering Machine</source>
        <translation>Contestador automático</translation>
    </message>
    <message>
        <source>Keyboard shortcuts ...</source>
        <translation>Atajos de teclado ...</translation>
    </message>
    <message>
        <source>Edit keyboard shortcuts</source>
        <translation>Editar atajos de teclado</translation>
    </message>
    <message>
        <source>Show SIP+</source>
        <translation>Mostrar SIP+</translation>
    </message>
    <message>
        <source>Show SIP+ window</source>
        <translation>Mostrar la ventana SIP+</translation>
    </message>
</context>
<context>
    <name>MicPopup</name>
    <message>
        <source>Preset</source>
        <translation>Preajuste</translation>
    </message>
    <message>
        <source>Current Preset Name</source>
        <translation>Nombre del preajuste actual</translation>
    </message>
    <message>
        <source>STEREO</source>
        <translation>STEREO</translation>
    </message>
    <message>
        <source>CUE</source>
        <translation>CUE</translation>
    </message>
    <message>
        <source>CUE POST
HP FADER</source>
        <translation>CUE POST
FADER AUR.</translation>
    </message>
    <message>
        <source>MUTE</source>
        <translation>SILENCIO</translation>
    </message>
    <message>
        <source>LO CUT</source>
        <translation>LO CUT</translation>
    </message>
    <message>
        <source>dB</source>
        <translation>dB</translation>
    </message>
    <message>
        <source>CUE  LEVEL</source>
        <translation>NIVEL CUE</translation>
    </message>
    <message>
        <source>Stereo or Mono input</source>
        <translation>Entrada estéreo o mono</translation>
    </message>
    <message>
        <source>Monitor</source>
        <translation>Monitor</translation>
    </message>
    <message>
        <source>Pre output monitor</source>
        <translation>Monitor previo a la salida</translation>
    </message>
    <message>
        <source>Mute Microphone</source>
        <translation>Silenciar el micrófono</translation>
    </message>
    <message>
        <source>Lo Cut filter</source>
        <translation>Filtro de corte de graves</translation>
    </message>
    <message>
        <source>Monitor level in dB</source>
        <translation>Nivel de monitor en dB</translation>
    </message>
    <message>
        <source>Monitor level</source>
        <translation>Nivel de monitor</translation>
    </message>
</context>
<context>
    <name>ZuzeBase</name>
    <message>
        <source>Button Guard</source>
        <translation>Protección de botón</translation>
    </message>
    <message>
        <source>This will stop the Zuze Stream.

Disconnect ?</source>
        <translation>Esto detendrá el flujo Zuze.

¿Desconectar?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Sí</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Archivo no encontrado</translation>
    </message>
    <message>
        <source>Only 16, 24 or 32-bit files allowed.</source>
        <translation>Solo se admiten archivos de 16, 24 o 32 bits.</translation>
    </message>
    <message>
        <source>Unsupported sample-rate.</source>
        <translation>Frecuencia de muestreo no admitida.</translation>
    </message>
    <message>
        <source>File error %1</source>
        <translation>Error de archivo %1</translation>
    </message>
    <message>
        <source>Unsupported data Format %1</source>
        <translation>Formato de datos no admitido %1</translation>
    </message>
    <message>
        <source>Can not load playlist</source>
        <translation>No se puede cargar la lista de reproducción</translation>
    </message>
    <message>
        <source>At least one file has %1</source>
        <translation>Al menos un archivo tiene: %1</translation>
    </message>
    <message>
        <source>Maybe a referred file doesn&apos;t exist?</source>
        <translation>¿Quizá no existe alguno de los archivos referidos?</translation>
    </message>
    <message>
        <source>Can not load file</source>
        <translation>No se puede cargar el archivo</translation>
    </message>
    <message>
        <source>Play from... press me</source>
        <translation>Reproducir desde... púlseme</translation>
    </message>
    <message>
        <source>Audio Disconnected</source>
        <translation>Audio desconectado</translation>
    </message>
    <message>
        <source>The used audio input device is disconnected</source>
        <translation>El dispositivo de entrada de audio en uso se ha desconectado</translation>
    </message>
    <message>
        <source>The used audio output device is disconnected</source>
        <translation>El dispositivo de salida de audio en uso se ha desconectado</translation>
    </message>
</context>
<context>
    <name>ZuzeWindow</name>
    <message>
        <source>Connect error</source>
        <translation>Error de conexión</translation>
    </message>
    <message>
        <source>Tried to call </source>
        <translation>Se intentó llamar a </translation>
    </message>
    <message>
        <source>Wrong user name or password.</source>
        <translation>Nombre de usuario o contraseña incorrectos.</translation>
    </message>
    <message>
        <source>No answer</source>
        <translation>Sin respuesta</translation>
    </message>
    <message>
        <source>Can not connect to:
</source>
        <translation>No se puede conectar con:
</translation>
    </message>
    <message>
        <source>
But that user is not online.</source>
        <translation>
Pero ese usuario no está conectado.</translation>
    </message>
    <message>
        <source>
But that user cancelled the call.</source>
        <translation>
Pero ese usuario canceló la llamada.</translation>
    </message>
    <message>
        <source>
But that user is busy.</source>
        <translation>
Pero ese usuario está ocupado.</translation>
    </message>
    <message>
        <source>
But that user refused the requested format.</source>
        <translation>
Pero ese usuario rechazó el formato solicitado.</translation>
    </message>
    <message>
        <source>
But that user does not seem to exist.</source>
        <translation>
Pero ese usuario no parece existir.</translation>
    </message>
    <message>
        <source>Call refused by SIP server.
Maybe you&apos;re not registered ?</source>
        <translation>Llamada rechazada por el servidor SIP.
¿Quizá no está registrado?</translation>
    </message>
    <message>
        <source>Malformed response received.</source>
        <translation>Se recibió una respuesta mal formada.</translation>
    </message>
    <message>
        <source>SIP Server down.</source>
        <translation>Servidor SIP caído.</translation>
    </message>
    <message>
        <source>Time out.
No input stream anymore.</source>
        <translation>Tiempo de espera agotado.
Ya no hay flujo de entrada.</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Detener</translation>
    </message>
    <message>
        <source>! No Audio clock from Audioinput !&lt;br&gt;Check Digital Input</source>
        <translation>¡ No hay reloj de audio de la entrada de audio !&lt;br&gt;Compruebe la entrada digital</translation>
    </message>
    <message>
        <source>SIP Server not known,</source>
        <translation>Servidor SIP desconocido,</translation>
    </message>
    <message>
        <source>Can not register.
Maybe username or password wrong ?</source>
        <translation>No se puede registrar.
¿Quizá el nombre de usuario o la contraseña son incorrectos?</translation>
    </message>
    <message>
        <source>Mic level
-inf dB</source>
        <translation>Nivel de micrófono
-inf dB</translation>
    </message>
    <message>
        <source>Mic level
%1 dB</source>
        <translation>Nivel de micrófono
%1 dB</translation>
    </message>
    <message>
        <source>Headphone level
%1 dB</source>
        <translation>Nivel de auriculares
%1 dB</translation>
    </message>
    <message>
        <source>Mic error</source>
        <translation>Error de micrófono</translation>
    </message>
    <message>
        <source>Pincode incorrect</source>
        <translation>Código PIN incorrecto</translation>
    </message>
    <message>
        <source>Open file for playing</source>
        <translation>Abrir archivo para reproducir</translation>
    </message>
    <message>
        <source>All supported files (*.wav *.bwf *.lpl);;Audio files (*.wav *.bwf);;Playlist (*.lpl)</source>
        <translation>Todos los archivos admitidos (*.wav *.bwf *.lpl);;Archivos de audio (*.wav *.bwf);;Lista de reproducción (*.lpl)</translation>
    </message>
    <message>
        <source>Mic Mute On/Off</source>
        <translation>Silenciar micrófono sí/no</translation>
    </message>
    <message>
        <source>Switch Cue On/Off</source>
        <translation>Cue activado/desactivado</translation>
    </message>
    <message>
        <source>Incoming call from: </source>
        <translation>Llamada entrante de: </translation>
    </message>
    <message>
        <source>SIP registering..</source>
        <translation>Registro SIP..</translation>
    </message>
    <message>
        <source>Vexa Beacon</source>
        <translation>Vexa Beacon</translation>
    </message>
    <message>
        <source>Main Window</source>
        <translation>Ventana principal</translation>
    </message>
    <message>
        <source>Stream</source>
        <translation>Flujo</translation>
    </message>
    <message>
        <source>Soundbites</source>
        <translation>Cortes de audio</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Notas</translation>
    </message>
    <message>
        <source>Web Control</source>
        <translation>Control web</translation>
    </message>
    <message>
        <source>SIP+</source>
        <translation>SIP+</translation>
    </message>
    <message>
        <source>Select a station...</source>
        <translation>Seleccionar una emisora...</translation>
    </message>
    <message>
        <source>Select a station</source>
        <translation>Seleccionar una emisora</translation>
    </message>
    <message>
        <source>50:00</source>
        <translation>50:00</translation>
    </message>
    <message>
        <source>Record to... press me</source>
        <translation>Grabar en... púlseme</translation>
    </message>
    <message>
        <source>Choose file to record to...</source>
        <translation>Elegir archivo de grabación...</translation>
    </message>
    <message>
        <source>Choose file to record to</source>
        <translation>Elegir archivo de grabación</translation>
    </message>
    <message>
        <source>Play from... press me</source>
        <translation>Reproducir desde... púlseme</translation>
    </message>
    <message>
        <source>Open file for playing...</source>
        <translation>Abrir archivo para reproducir...</translation>
    </message>
    <message>
        <source>0:00</source>
        <translation>0:00</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>Grabar</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Reproducir</translation>
    </message>
    <message>
        <source>Mic on/transmit</source>
        <translation>Micro activo/transmitir</translation>
    </message>
    <message>
        <source>Microphone on and transmit</source>
        <translation>Micrófono activado y transmitiendo</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Conectar</translation>
    </message>
    <message>
        <source>Recordings</source>
        <translation>Grabaciones</translation>
    </message>
    <message>
        <source>Mute Bell</source>
        <translation>Silenciar timbre</translation>
    </message>
    <message>
        <source>Headphone level</source>
        <translation>Nivel de auriculares</translation>
    </message>
    <message>
        <source>-20dB</source>
        <translation>-20dB</translation>
    </message>
    <message>
        <source>Headphone Mute/Unmute</source>
        <translation>Auriculares silenciar/activar</translation>
    </message>
    <message>
        <source>Headphone Mute Unmute</source>
        <translation>Auriculares silenciar activar</translation>
    </message>
    <message>
        <source>00:00:00</source>
        <translation>00:00:00</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Acerca de</translation>
    </message>
    <message>
        <source>Talk Back</source>
        <translation>Intercomunicador</translation>
    </message>
    <message>
        <source>Dail Pad</source>
        <translation>Teclado de marcación</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Información</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Ajustes</translation>
    </message>
    <message>
        <source>Mic level</source>
        <translation>Nivel de micrófono</translation>
    </message>
    <message>
        <source>Microphone level</source>
        <translation>Nivel de micrófono</translation>
    </message>
    <message>
        <source>Switch Cue On Off</source>
        <translation>Cue activado desactivado</translation>
    </message>
</context>
</TS>
