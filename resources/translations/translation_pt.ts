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
        <source>File</source>
        <translation>Ficheiro</translation>
    </message>
    <message>
        <source>Phone book</source>
        <translation>Lista telefónica</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ajuda</translation>
    </message>
    <message>
        <source>Choose file to record to</source>
        <translation>Escolher ficheiro de gravação</translation>
    </message>
    <message>
        <source>Recording name</source>
        <translation>Nome da gravação</translation>
    </message>
    <message>
        <source>Recordings are kept in %1</source>
        <translation>As gravações são guardadas em %1</translation>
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
    <message>
        <source>Enter an unique password for encrypting the data.

Keep it save, you&apos;ll need it on Restore.</source>
        <translation>Introduza uma palavra-passe única para cifrar os dados.

Guarde-a em segurança, vai precisar dela para restaurar.</translation>
    </message>
    <message>
        <source>All Data Saved to:
%1</source>
        <translation>Todos os dados guardados em:
%1</translation>
    </message>
    <message>
        <source>Restoring all data from:
%1

Enter the password for the data as set when the Backup was created,
or leave blank if it&apos;s an older backup file.</source>
        <translation>A restaurar todos os dados de:
%1

Introduza a palavra-passe definida quando a cópia de segurança foi criada,
ou deixe em branco se for um ficheiro de cópia antigo.</translation>
    </message>
    <message>
        <source>All Data Restored

Application needs to restart</source>
        <translation>Todos os dados restaurados

É necessário reiniciar a aplicação</translation>
    </message>
    <message>
        <source>csv Files (*.csv)</source>
        <translation>Ficheiros CSV (*.csv)</translation>
    </message>
    <message>
        <source>Load PhoneBook</source>
        <translation>Carregar lista telefónica</translation>
    </message>
    <message>
        <source>Phone book loaded succesfully</source>
        <translation>Lista telefónica carregada com êxito</translation>
    </message>
    <message>
        <source>Due to current system policies,&lt;br&gt;a recording can not be created at this location:&lt;br&gt;&lt;b&gt;%1&lt;/b&gt;&lt;br&gt;Please choose a different recording location in Options</source>
        <translation>Devido às políticas atuais do sistema,&lt;br&gt;não é possível criar uma gravação nesta localização:&lt;br&gt;&lt;b&gt;%1&lt;/b&gt;&lt;br&gt;Escolha outra localização de gravação em Opções</translation>
    </message>
    <message>
        <source>Added to station list:
</source>
        <translation>Adicionada à lista de estações:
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
        <translation>Selecionar vídeo ...</translation>
    </message>
    <message>
        <source>Select video</source>
        <translation>Selecionar vídeo</translation>
    </message>
    <message>
        <source>STORY</source>
        <translation>STORY</translation>
    </message>
    <message>
        <source>Story transfer</source>
        <translation>Transferência de reportagens</translation>
    </message>
    <message>
        <source>Invite guest...</source>
        <translation>Convidar um convidado...</translation>
    </message>
    <message>
        <source>Invite guest via email</source>
        <translation>Convidar um convidado por e-mail</translation>
    </message>
    <message>
        <source>Mixing console...</source>
        <translation>Mesa de mistura...</translation>
    </message>
    <message>
        <source>Open Mixing console</source>
        <translation>Abrir a mesa de mistura</translation>
    </message>
    <message>
        <source>Guest list</source>
        <translation>Lista de convidados</translation>
    </message>
    <message>
        <source>Logging</source>
        <translation>Registo</translation>
    </message>
    <message>
        <source>Manage ...</source>
        <translation>Gerir ...</translation>
    </message>
    <message>
        <source>Open Rooms Manager </source>
        <translation>Abrir o gestor de salas </translation>
    </message>
    <message>
        <source>Answering Machine</source>
        <translation>Atendedor de chamadas</translation>
    </message>
    <message>
        <source>Keyboard shortcuts ...</source>
        <translation>Atalhos de teclado ...</translation>
    </message>
    <message>
        <source>Edit keyboard shortcuts</source>
        <translation>Editar atalhos de teclado</translation>
    </message>
    <message>
        <source>Show SIP+</source>
        <translation>Mostrar SIP+</translation>
    </message>
    <message>
        <source>Show SIP+ window</source>
        <translation>Mostrar a janela SIP+</translation>
    </message>
</context>
<context>
    <name>MicPopup</name>
    <message>
        <source>Preset</source>
        <translation>Predefinição</translation>
    </message>
    <message>
        <source>Current Preset Name</source>
        <translation>Nome da predefinição atual</translation>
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
        <translation>CUE PÓS
FADER AUSC.</translation>
    </message>
    <message>
        <source>MUTE</source>
        <translation>MUDO</translation>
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
        <translation>NÍVEL CUE</translation>
    </message>
    <message>
        <source>Stereo or Mono input</source>
        <translation>Entrada estéreo ou mono</translation>
    </message>
    <message>
        <source>Monitor</source>
        <translation>Monitorização</translation>
    </message>
    <message>
        <source>Pre output monitor</source>
        <translation>Monitorização antes da saída</translation>
    </message>
    <message>
        <source>Mute Microphone</source>
        <translation>Silenciar o microfone</translation>
    </message>
    <message>
        <source>Lo Cut filter</source>
        <translation>Filtro de corte de graves</translation>
    </message>
    <message>
        <source>Monitor level in dB</source>
        <translation>Nível de monitorização em dB</translation>
    </message>
    <message>
        <source>Monitor level</source>
        <translation>Nível de monitorização</translation>
    </message>
</context>
<context>
    <name>ZuzeBase</name>
    <message>
        <source>Button Guard</source>
        <translation>Proteção do botão</translation>
    </message>
    <message>
        <source>This will stop the Zuze Stream.

Disconnect ?</source>
        <translation>Isto vai parar o stream Zuze.

Desligar?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Sim</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Não</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Ficheiro não encontrado</translation>
    </message>
    <message>
        <source>Only 16, 24 or 32-bit files allowed.</source>
        <translation>Só são permitidos ficheiros de 16, 24 ou 32 bits.</translation>
    </message>
    <message>
        <source>Unsupported sample-rate.</source>
        <translation>Frequência de amostragem não suportada.</translation>
    </message>
    <message>
        <source>File error %1</source>
        <translation>Erro de ficheiro %1</translation>
    </message>
    <message>
        <source>Unsupported data Format %1</source>
        <translation>Formato de dados não suportado %1</translation>
    </message>
    <message>
        <source>Can not load playlist</source>
        <translation>Não é possível carregar a lista de reprodução</translation>
    </message>
    <message>
        <source>At least one file has %1</source>
        <translation>Pelo menos um ficheiro tem: %1</translation>
    </message>
    <message>
        <source>Maybe a referred file doesn&apos;t exist?</source>
        <translation>Talvez um dos ficheiros referidos não exista?</translation>
    </message>
    <message>
        <source>Can not load file</source>
        <translation>Não é possível carregar o ficheiro</translation>
    </message>
    <message>
        <source>Play from... press me</source>
        <translation>Reproduzir de... prima aqui</translation>
    </message>
    <message>
        <source>Audio Disconnected</source>
        <translation>Áudio desligado</translation>
    </message>
    <message>
        <source>The used audio input device is disconnected</source>
        <translation>O dispositivo de entrada de áudio em uso foi desligado</translation>
    </message>
    <message>
        <source>The used audio output device is disconnected</source>
        <translation>O dispositivo de saída de áudio em uso foi desligado</translation>
    </message>
</context>
<context>
    <name>ZuzeWindow</name>
    <message>
        <source>Connect error</source>
        <translation>Erro de ligação</translation>
    </message>
    <message>
        <source>Tried to call </source>
        <translation>Tentou-se ligar para </translation>
    </message>
    <message>
        <source>Wrong user name or password.</source>
        <translation>Nome de utilizador ou palavra-passe incorretos.</translation>
    </message>
    <message>
        <source>No answer</source>
        <translation>Sem resposta</translation>
    </message>
    <message>
        <source>Can not connect to:
</source>
        <translation>Não é possível ligar a:
</translation>
    </message>
    <message>
        <source>
But that user is not online.</source>
        <translation>
Mas esse utilizador não está online.</translation>
    </message>
    <message>
        <source>
But that user cancelled the call.</source>
        <translation>
Mas esse utilizador cancelou a chamada.</translation>
    </message>
    <message>
        <source>
But that user is busy.</source>
        <translation>
Mas esse utilizador está ocupado.</translation>
    </message>
    <message>
        <source>
But that user refused the requested format.</source>
        <translation>
Mas esse utilizador recusou o formato pedido.</translation>
    </message>
    <message>
        <source>
But that user does not seem to exist.</source>
        <translation>
Mas esse utilizador parece não existir.</translation>
    </message>
    <message>
        <source>Call refused by SIP server.
Maybe you&apos;re not registered ?</source>
        <translation>Chamada recusada pelo servidor SIP.
Talvez não esteja registado?</translation>
    </message>
    <message>
        <source>Malformed response received.</source>
        <translation>Recebida uma resposta mal formada.</translation>
    </message>
    <message>
        <source>SIP Server down.</source>
        <translation>Servidor SIP em baixo.</translation>
    </message>
    <message>
        <source>Time out.
No input stream anymore.</source>
        <translation>Tempo esgotado.
Já não há stream de entrada.</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Parar</translation>
    </message>
    <message>
        <source>! No Audio clock from Audioinput !&lt;br&gt;Check Digital Input</source>
        <translation>! Sem relógio de áudio na entrada de áudio !&lt;br&gt;Verifique a entrada digital</translation>
    </message>
    <message>
        <source>SIP Server not known,</source>
        <translation>Servidor SIP desconhecido,</translation>
    </message>
    <message>
        <source>Can not register.
Maybe username or password wrong ?</source>
        <translation>Não é possível registar.
Talvez o nome de utilizador ou a palavra-passe estejam errados?</translation>
    </message>
    <message>
        <source>Mic level
-inf dB</source>
        <translation>Nível do microfone
-inf dB</translation>
    </message>
    <message>
        <source>Mic level
%1 dB</source>
        <translation>Nível do microfone
%1 dB</translation>
    </message>
    <message>
        <source>Headphone level
%1 dB</source>
        <translation>Nível dos auscultadores
%1 dB</translation>
    </message>
    <message>
        <source>Mic error</source>
        <translation>Erro do microfone</translation>
    </message>
    <message>
        <source>Pincode incorrect</source>
        <translation>Código PIN incorreto</translation>
    </message>
    <message>
        <source>Open file for playing</source>
        <translation>Abrir ficheiro para reproduzir</translation>
    </message>
    <message>
        <source>All supported files (*.wav *.bwf *.lpl);;Audio files (*.wav *.bwf);;Playlist (*.lpl)</source>
        <translation>Todos os ficheiros suportados (*.wav *.bwf *.lpl);;Ficheiros de áudio (*.wav *.bwf);;Lista de reprodução (*.lpl)</translation>
    </message>
    <message>
        <source>Mic Mute On/Off</source>
        <translation>Silenciar microfone on/off</translation>
    </message>
    <message>
        <source>Switch Cue On/Off</source>
        <translation>Cue ligado/desligado</translation>
    </message>
    <message>
        <source>Incoming call from: </source>
        <translation>Chamada recebida de: </translation>
    </message>
    <message>
        <source>SIP registering..</source>
        <translation>Registo SIP..</translation>
    </message>
    <message>
        <source>Vexa Beacon</source>
        <translation>Vexa Beacon</translation>
    </message>
    <message>
        <source>Main Window</source>
        <translation>Janela principal</translation>
    </message>
    <message>
        <source>Stream</source>
        <translation>Stream</translation>
    </message>
    <message>
        <source>Soundbites</source>
        <translation>Excertos de áudio</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Notas</translation>
    </message>
    <message>
        <source>Web Control</source>
        <translation>Controlo web</translation>
    </message>
    <message>
        <source>SIP+</source>
        <translation>SIP+</translation>
    </message>
    <message>
        <source>Select a station...</source>
        <translation>Selecionar uma estação...</translation>
    </message>
    <message>
        <source>Select a station</source>
        <translation>Selecionar uma estação</translation>
    </message>
    <message>
        <source>50:00</source>
        <translation>50:00</translation>
    </message>
    <message>
        <source>Record to... press me</source>
        <translation>Gravar para... prima aqui</translation>
    </message>
    <message>
        <source>Choose file to record to...</source>
        <translation>Escolher ficheiro de gravação...</translation>
    </message>
    <message>
        <source>Choose file to record to</source>
        <translation>Escolher ficheiro de gravação</translation>
    </message>
    <message>
        <source>Play from... press me</source>
        <translation>Reproduzir de... prima aqui</translation>
    </message>
    <message>
        <source>Open file for playing...</source>
        <translation>Abrir ficheiro para reproduzir...</translation>
    </message>
    <message>
        <source>0:00</source>
        <translation>0:00</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>Gravar</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Reproduzir</translation>
    </message>
    <message>
        <source>Mic on/transmit</source>
        <translation>Microfone ligado/transmitir</translation>
    </message>
    <message>
        <source>Microphone on and transmit</source>
        <translation>Microfone ligado e a transmitir</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Ligar</translation>
    </message>
    <message>
        <source>Recordings</source>
        <translation>Gravações</translation>
    </message>
    <message>
        <source>Mute Bell</source>
        <translation>Silenciar campainha</translation>
    </message>
    <message>
        <source>Headphone level</source>
        <translation>Nível dos auscultadores</translation>
    </message>
    <message>
        <source>-20dB</source>
        <translation>-20dB</translation>
    </message>
    <message>
        <source>Headphone Mute/Unmute</source>
        <translation>Auscultadores silenciar/ativar</translation>
    </message>
    <message>
        <source>Headphone Mute Unmute</source>
        <translation>Auscultadores silenciar ativar</translation>
    </message>
    <message>
        <source>00:00:00</source>
        <translation>00:00:00</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Sobre</translation>
    </message>
    <message>
        <source>Talk Back</source>
        <translation>Intercomunicador</translation>
    </message>
    <message>
        <source>Dail Pad</source>
        <translation>Teclado de marcação</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Informação</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Definições</translation>
    </message>
    <message>
        <source>Mic level</source>
        <translation>Nível do microfone</translation>
    </message>
    <message>
        <source>Microphone level</source>
        <translation>Nível do microfone</translation>
    </message>
    <message>
        <source>Switch Cue On Off</source>
        <translation>Cue ligado desligado</translation>
    </message>
</context>
</TS>
