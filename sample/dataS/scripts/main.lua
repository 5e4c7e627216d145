-- The sample game: loads the sample scene under the scene root, looks through its camera
-- with shadows on and a logo overlay, circles the camera round the boxes, saves a
-- screenshot into the profile at the third frame and ends itself after ten frames. It logs
-- its start, each update and each draw through the engine's print and reads the engine's
-- constant tables, calls bound functions and times its run with an interval timer.

local frames = 10
local screenshotFrame = 3
local frame = 0
local runTimer = -1
local scene = 0
local camera = 0
local logo = 0

-- The camera's circle round the boxes: radius, height and the point it looks at.
local radius = 16
local height = 6
local lookAtHeight = 1

local function placeCamera(angle)
    local x, z = radius * math.sin(angle), radius * math.cos(angle)
    setTranslation(camera, x, height, z)
    setDirection(camera, x, height - lookAtHeight, z, 0, 1, 0)
end

function init(commandLine)
    print("Sample game: init with '" .. tostring(commandLine) .. "'")
    print(string.format("Sample game: FileAccess.READ = %d, RenderText.DEFAULT_LINE_HEIGHT_SCALE = %.9g",
        FileAccess.READ, RenderText.DEFAULT_LINE_HEIGHT_SCALE))
    print(string.format("Sample game: bitAND(%d, %d) = %d", 0x0C, 0x0A, bitAND(0x0C, 0x0A)))
    print("Sample game: engine revision " .. getEngineRevision() .. ", started " .. getDate("%Y-%m-%d %H:%M"))

    scene = loadU3MFile("dataS/scenes/sample.u3m", false, false, true)
    if scene ~= 0 then
        link(getRootNode(), scene)
        camera = getChild(getChild(scene, "sample"), "camera")
    end
    if camera ~= 0 then
        setCamera(camera)
        placeCamera(0)
    end
    setShadowQuality(1)
    -- Overlays are not in every build of the engine.
    if createImageOverlay then
        logo = createImageOverlay("dataS/scenes/logo.png")
    end
    runTimer = openIntervalTimer()
    return true
end

function update(dt)
    print(string.format("Sample game: update %.3f ms", dt))
    frame = frame + 1
    if camera ~= 0 then
        placeCamera(frame * 2 * math.pi / frames)
    end
    if frame == screenshotFrame then
        saveScreenshot(getUserProfileAppPath() .. "screenshot.png")
    end
    if frame >= frames then
        print(string.format("Sample game: ran for %.0f ms", readIntervalTimerMs(runTimer)))
        closeIntervalTimer(runTimer)
        requestExit()
    end
end

function draw()
    print("Sample game: draw")
    renderText(0.02, 0.95, 0.03, string.format("Braxen sample, frame %d", frame))
    if renderOverlay and logo ~= 0 then
        renderOverlay(logo, 0.86, 0.82, 0.12, 0.16)
    end
end
