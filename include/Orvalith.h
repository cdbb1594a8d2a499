#pragma once
// Everything of the kit's API. Each header says what its calls return and which threads may make
// them: the application thread, unless a header says otherwise.

#include <Orvalith/Export.h>
#include <Orvalith/Memory.h>
#include <Orvalith/LtAlloc.h>
#include <Orvalith/Object.h>
#include <Orvalith/Types.h>
#include <Orvalith/Main.h>
#include <Orvalith/Log.h>
#include <Orvalith/Timer.h>
#include <Orvalith/Tool.h>
#include <Orvalith/Config.h>
#include <Orvalith/XML.h>
#include <Orvalith/Audio.h>
#include <Orvalith/Image.h>
#include <Orvalith/Cursor.h>
#include <Orvalith/Tile.h>
#include <Orvalith/Sprite.h>
#include <Orvalith/Font.h>
#include <Orvalith/GFX.h>
#include <Orvalith/GUI.h>
#include <Orvalith/Net.h>
#include <Orvalith/Scene.h>
#include <Orvalith/Archive.h>
#include <Orvalith/AES.h>
#include <Orvalith/Physics.h>
#include <Orvalith/SceneObject.h>
